// Storage over HTTP: uploads, signed URLs, removal, rights by membership, path checks, size limit.
#include "auth/jwt.h"
#include "core/util.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace stacktest;
using nlohmann::json;

namespace {

// Creates the inventory as `u` through the RPC endpoint. A reply other than 200 throws, so a
// failed setup stops the caller with the server's own text instead of letting later checks run
// with an empty id.
std::string createInventory(const User& u, const std::string& name) {
    auto r = request("POST", "/rest/v1/rpc/create_organization", api(u.accessToken), json{{"p_name", name}}.dump());
    if (r.status != 200) throw std::runtime_error("create_organization: " + std::to_string(r.status) + " " + r.body);
    // The reply body is a bare JSON string, converted implicitly to std::string; any other JSON
    // type throws here.
    return r.json()["id"];
}

// Writes the membership row straight into the database, so tests need no invitation steps. The
// permissions object passes through private.normalize_permissions before it is stored; the default
// is an empty object, which grants nothing beyond the role.
void addMember(const std::string& org, const User& u, const std::string& role, const json& permissions = json::object()) {
    sql("INSERT INTO public.memberships(organization_id, user_id, role, permissions)"
        " VALUES ($1::uuid, $2::uuid, $3, private.normalize_permissions($4::jsonb))",
        {org, u.id, role, permissions.dump()});
}

// A null `u` sends the anon key without a bearer token. `path` goes into the request target
// unescaped, so percent sequences, double slashes and dot segments reach the server just as the
// test wrote them.
Response upload(const User* u, const std::string& path, const std::string& bytes, bool upsert = false,
                const std::string& method = "POST", const std::string& type = "image/jpeg") {
    auto h = api(u ? u->accessToken : "");
    h.emplace_back("Content-Type", type);
    h.emplace_back("Cache-Control", "max-age=3600");
    h.emplace_back("x-upsert", upsert ? "true" : "false");
    return request(method, "/storage/v1/object/item-images/" + path, h, bytes);
}

// `expiresIn` is the lifetime of the link in seconds. The whole response is returned so that
// callers can check refusals as well as the link.
Response sign(const User& u, const std::string& path, int expiresIn = 60) {
    return request("POST", "/storage/v1/object/sign/item-images/" + path, api(u.accessToken),
                   json{{"expiresIn", expiresIn}}.dump());
}

// `names` must be a JSON array of object paths inside the bucket. It is sent under the key
// "prefixes", though the tests pass full paths.
Response removeObjects(const User& u, const json& names) {
    return request("DELETE", "/storage/v1/object/item-images", api(u.accessToken), json{{"prefixes", names}}.dump());
}

// Hosted storage errors: HTTP 400 with the real status as a string.
void expectStorageError(const Response& r, const std::string& statusCode) {
    EXPECT_EQ(r.status, 400) << r.body;
    // Parsing without exceptions turns a non-JSON body into a discarded value, which the next
    // assertion reports along with the body. That assertion leaves only this helper; the calling
    // test carries on.
    auto j = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.body;
    EXPECT_EQ(j.value("statusCode", ""), statusCode) << r.body;
    EXPECT_TRUE(j.contains("error") && j.contains("message")) << r.body;
}

// Reads the signing secret from the running stack's data folder. With it a test can build tokens
// whose signature is right and whose claims alone are wrong.
std::string jwtSecret() {
    std::ifstream in(std::filesystem::path(env().dataDir) / "secrets.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str())["jwt_secret"];
}

// Looks in the table itself rather than asking the API, so it can show that a refused upload left
// no row. Returns an empty string when the object is absent.
std::string objectId(const std::string& path) {
    auto rows = sql("SELECT id::text FROM corvane_storage.objects WHERE bucket_id = 'item-images' AND name = $1", {path});
    return rows.empty() ? "" : rows[0][0];
}

// Members are initialised in declaration order: `admin` must stay above `org`, because creating
// the inventory needs the admin's access token.
struct Shop {
    User admin = newUser("shop-admin");
    std::string org = createInventory(admin, "Pictures");
};
// Built on first use and then shared by the tests in this process. Tests therefore use random
// object names to keep out of each other's way. If the setup throws, the next call tries it again.
Shop& shop() {
    static Shop s;
    return s;
}

}  // namespace

TEST(Storage, UploadReplaceSignFetchRemove) {
    auto& s = shop();
    std::string path = s.org + "/items/" + corvane::randomUuid() + ".jpg";
    std::string first("\xff\xd8\xff\xe0 first\0\r\n--x", 18);

    auto up = upload(&s.admin, path, first);
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.json()["Key"], "item-images/" + path);
    std::string id = up.json()["Id"];
    EXPECT_EQ(objectId(path), id);

    // The path is taken and x-upsert is false, so the upload must be refused as a duplicate.
    auto dup = upload(&s.admin, path, "again");
    expectStorageError(dup, "409");
    EXPECT_EQ(dup.json()["error"], "Duplicate");
    EXPECT_EQ(dup.json()["code"], "KeyAlreadyExists");

    // With x-upsert true the same POST replaces the content and the type, but the object keeps its
    // id.
    auto upserted = upload(&s.admin, path, "second", true, "POST", "image/png");
    ASSERT_EQ(upserted.status, 200) << upserted.body;
    EXPECT_EQ(upserted.json()["Id"], id);
    // PUT replaces an existing object even though x-upsert is false.
    auto put = upload(&s.admin, path, "third bytes", false, "PUT", "image/png");
    ASSERT_EQ(put.status, 200) << put.body;

    auto signedUrl = sign(s.admin, path);
    ASSERT_EQ(signedUrl.status, 200) << signedUrl.body;
    // The link is relative to /storage/v1, so that prefix has to be added before fetching it.
    std::string url = signedUrl.json()["signedURL"];
    ASSERT_TRUE(corvane::startsWith(url, "/object/sign/item-images/" + path + "?token=")) << url;

    // Opened without any key, as an image view does.
    auto got = request("GET", "/storage/v1" + url);
    ASSERT_EQ(got.status, 200) << got.body;
    // The body and type come from the PUT, the last of the three successful writes.
    EXPECT_EQ(got.body, "third bytes");
    EXPECT_EQ(got.header("content-type"), "image/png");
    EXPECT_EQ(got.header("cache-control"), "max-age=3600");
    std::string etag = got.header("etag");
    EXPECT_FALSE(etag.empty());
    // Sending the etag back gives 304, so a client can keep its cached copy.
    EXPECT_EQ(request("GET", "/storage/v1" + url, {{"If-None-Match", etag}}).status, 304);
    // The link already carries ?token=, hence the & before the extra parameter.
    auto download = request("GET", "/storage/v1" + url + "&download=photo.png");
    EXPECT_NE(download.header("content-disposition").find("attachment; filename=\"photo.png\""), std::string::npos);

    auto removed = removeObjects(s.admin, {path, s.org + "/items/missing.jpg"});
    ASSERT_EQ(removed.status, 200) << removed.body;
    // The reply lists just what was removed; the missing name is left out and causes no error.
    ASSERT_EQ(removed.json().size(), 1u) << removed.body;
    EXPECT_EQ(removed.json()[0]["name"], path);
    EXPECT_EQ(removed.json()[0]["id"], id);
    // The file must go along with the row. It is kept by object id under a folder named after the
    // id's first two characters: an id starting "3fa8" lies in "3f".
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(env().dataDir) / "storage" / "item-images" /
                                         id.substr(0, 2) / id));
    // The token has not expired yet, so the refusal comes from the missing object: 404, not the
    // 400 given for a bad token.
    expectStorageError(request("GET", "/storage/v1" + url), "404");
    expectStorageError(sign(s.admin, path), "404");
}

TEST(Storage, MultipartUploadKeepsBytesTypeAndCacheControl) {
    auto& s = shop();
    std::string path = s.org + "/folders/" + corvane::randomUuid() + ".jpg";
    // The content holds a line break followed by dashes, and a zero byte, which would cut it short
    // in a parser that splits on "--" or uses C strings. The explicit length 28 is needed because
    // the plain constructor would stop at the zero byte, after 24 bytes.
    std::string bytes("\xff\xd8\r\n--not-the-boundary\r\n\0end", 28);
    std::string boundary = "----corvane-test-boundary";
    // The file part has an empty field name and is preceded by a cacheControl field. Each
    // delimiter is two dashes plus the boundary, and the last one ends in two more.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n" +
                       "Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    // No Cache-Control header is sent here, so the max-age=3600 checked below can come only from
    // the form field value 3600.
    auto h = api(s.admin.accessToken);
    h.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    h.emplace_back("x-upsert", "false");
    auto up = request("POST", "/storage/v1/object/item-images/" + path, h, body);
    ASSERT_EQ(up.status, 200) << up.body;
    auto got = request("GET", "/storage/v1" + sign(s.admin, path).json()["signedURL"].get<std::string>());
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, bytes);
    EXPECT_EQ(got.header("content-type"), "image/jpeg");
    EXPECT_EQ(got.header("cache-control"), "max-age=3600");
}

TEST(Storage, ExpiredForgedAndMisdirectedTokensAreRefused) {
    auto& s = shop();
    std::string path = s.org + "/items/" + corvane::randomUuid() + ".jpg";
    std::string other = s.org + "/items/" + corvane::randomUuid() + ".jpg";
    ASSERT_EQ(upload(&s.admin, path, "secret picture").status, 200);
    ASSERT_EQ(upload(&s.admin, other, "other picture").status, 200);
    std::string url = sign(s.admin, path).json()["signedURL"];
    // Skips the six characters of "token=" and keeps the rest of the link.
    std::string token = url.substr(url.find("token=") + 6);
    auto now = corvane::unixNow();
    std::string base = "/storage/v1/object/sign/item-images/";

    // Correct path and secret, but the expiry lies ten seconds back, so expiry is the sole reason
    // for the refusal. It has its own code, ExpiredToken.
    auto expired = request("GET", base + path + "?token=" +
                                      corvane::jwt::sign({{"url", "item-images/" + path}, {"iat", now - 100}, {"exp", now - 10}}, jwtSecret()));
    expectStorageError(expired, "400");
    EXPECT_EQ(expired.json()["code"], "ExpiredToken");

    // The token of one object does not open another.
    expectStorageError(request("GET", base + other + "?token=" + token), "400");
    // A changed signature, another secret, a token without expiry, no token.
    // (The signature's first character: the last one carries padding bits a decoder may ignore.)
    std::string flipped = token;
    char& sigChar = flipped[flipped.rfind('.') + 1];
    sigChar = sigChar == 'A' ? 'B' : 'A';
    expectStorageError(request("GET", base + path + "?token=" + flipped), "400");
    expectStorageError(request("GET", base + path + "?token=" +
                                          corvane::jwt::sign({{"url", "item-images/" + path}, {"exp", now + 60}}, "not-the-secret")),
                       "400");
    expectStorageError(request("GET", base + path + "?token=" + corvane::jwt::sign({{"url", "item-images/" + path}}, jwtSecret())),
                       "400");
    expectStorageError(request("GET", base + path), "400");
    // The user's own access token is no download token.
    expectStorageError(request("GET", base + path + "?token=" + s.admin.accessToken), "400");

    // A lifetime of zero seconds is refused when signing.
    expectStorageError(sign(s.admin, path, 0), "400");
    // The untouched token still opens the object, so the refusals above came from the altered
    // tokens and not from a broken object.
    EXPECT_EQ(request("GET", base + path + "?token=" + token).body, "secret picture");
}

class StoragePathEscape : public ::testing::TestWithParam<std::string> {};

// Each case runs with upsert on, so a refusal cannot be a mere duplicate conflict. The admin's row
// count before and after shows that nothing was added.
TEST_P(StoragePathEscape, IsRefusedAndWritesNothing) {
    auto& s = shop();
    std::string before = sql("SELECT count(*) FROM corvane_storage.objects WHERE owner = $1::uuid", {s.admin.id})[0][0];
    std::string target = GetParam();
    // ORG stands for the real inventory id, known only at run time: "ORG/../x.jpg" becomes the id
    // followed by "/../x.jpg". Cases without it are sent unchanged.
    auto pos = target.find("ORG");
    if (pos != std::string::npos) target.replace(pos, 3, s.org);
    auto r = upload(&s.admin, target, "x", true);
    EXPECT_EQ(r.status, 400) << target << " " << r.body;
    EXPECT_NE(json::parse(r.body, nullptr, false).value("statusCode", ""), "") << r.body;
    EXPECT_EQ(sql("SELECT count(*) FROM corvane_storage.objects WHERE owner = $1::uuid", {s.admin.id})[0][0], before) << target;
    auto signedUrl = sign(s.admin, target);
    EXPECT_EQ(signedUrl.status, 400) << target;
}

// The cases cover dot segments, plain and percent-encoded, encoded slashes and backslashes, empty
// segments, control characters, an invalid escape, and a first folder that is no inventory id.
INSTANTIATE_TEST_SUITE_P(Paths, StoragePathEscape,
                         ::testing::Values("ORG/../x.jpg", "ORG/%2e%2e/x.jpg", "ORG/%2E%2E%2F%2E%2E%2Fsecrets.json",
                                           "..%2F..%2Fsecrets.json", "ORG/a%2Fb.jpg", "ORG/a%5Cb.jpg", "ORG//x.jpg",
                                           "/ORG/x.jpg", "ORG/x%00.jpg", "ORG/./x.jpg", "ORG/x%0d%0a.jpg", "ORG/%zz.jpg",
                                           "ORG/x.jpg/", "ORG/..", "not-an-inventory/x.jpg"));

TEST(Storage, RightsFollowMembershipAndPermissions) {
    auto& s = shop();
    User outsider = newUser("outsider"), staff = newUser("staff"), imager = newUser("imager");
    addMember(s.org, staff, "staff");
    addMember(s.org, imager, "staff", {{"manage_images", true}});
    std::string path = s.org + "/items/" + corvane::randomUuid() + ".jpg";
    ASSERT_EQ(upload(&s.admin, path, "admin's").status, 200);

    // Not a member: no write, no signed URL, no removal.
    expectStorageError(upload(&outsider, s.org + "/items/x.jpg", "x"), "403");
    // A reader without rights gets 404, the same answer as for an object that does not exist.
    expectStorageError(sign(outsider, path), "404");
    // Removal without rights is no error: the reply is an empty list and the object stays.
    EXPECT_EQ(removeObjects(outsider, {path}).json(), json::array());
    // Without a bearer token nothing is written.
    expectStorageError(upload(nullptr, s.org + "/items/anon.jpg", "x"), "403");

    // Staff without picture rights read but do not write or remove ...
    EXPECT_EQ(sign(staff, path).status, 200);
    expectStorageError(upload(&staff, s.org + "/items/staff.jpg", "x"), "403");
    expectStorageError(upload(&staff, path, "overwrite", true), "403");
    EXPECT_EQ(removeObjects(staff, {path}).json(), json::array());
    // ... except field-purchase material pictures.
    std::string material = s.org + "/job-materials/" + corvane::randomUuid() + "/" + corvane::randomUuid() + ".jpg";
    ASSERT_EQ(upload(&staff, material, "receipt").status, 200);
    EXPECT_EQ(removeObjects(staff, {material}).json().size(), 1u);
    // The bare folder name, with nothing below it, does not fall under the exception.
    expectStorageError(upload(&staff, s.org + "/job-materials", "x"), "403");

    // Direct downloads with the caller's token follow the same read rule.
    EXPECT_EQ(request("GET", "/storage/v1/object/authenticated/item-images/" + path, api(staff.accessToken)).body, "admin's");
    expectStorageError(request("GET", "/storage/v1/object/authenticated/item-images/" + path, api(outsider.accessToken)), "404");

    // "manage_images" is enough to write.
    ASSERT_EQ(upload(&imager, s.org + "/items/" + corvane::randomUuid() + ".jpg", "ok").status, 200);
    EXPECT_EQ(sql("SELECT content_type FROM corvane_storage.objects WHERE name = $1", {path})[0][0], "image/jpeg");
    EXPECT_FALSE(objectId(path).empty());
}

// Folder covers live under "<inventory>/folders/<folder>/": members who may manage folders
// write and remove there, and only there.
TEST(Storage, FolderManagersWriteFolderCovers) {
    auto& s = shop();
    User folders = newUser("folders"), staff = newUser("plainstaff");
    addMember(s.org, folders, "staff", {{"manage_folders", true}});
    addMember(s.org, staff, "staff");
    std::string cover = s.org + "/folders/" + corvane::randomUuid() + "/" + corvane::randomUuid() + ".jpg";
    ASSERT_EQ(upload(&folders, cover, "cover").status, 200);
    // Plain staff may read a cover they can neither write nor remove.
    EXPECT_EQ(sign(staff, cover).status, 200);
    expectStorageError(upload(&staff, s.org + "/folders/" + corvane::randomUuid() + "/x.jpg", "x"), "403");
    EXPECT_EQ(removeObjects(staff, {cover}).json(), json::array());
    // The right is tied to the "folders" segment: the same member is refused elsewhere in the
    // inventory, and also at the bare "folders" name.
    expectStorageError(upload(&folders, s.org + "/" + corvane::randomUuid() + "/item.jpg", "x"), "403");
    expectStorageError(upload(&folders, s.org + "/folders", "x"), "403");
    EXPECT_EQ(removeObjects(folders, {cover}).json().size(), 1u);
}

TEST(Storage, ObjectsOverTheSizeLimitAreRefused) {
    auto& s = shop();
    // The limit is inclusive: 5242880 bytes pass and one byte more is refused.
    const std::size_t limit = 5 * 1024 * 1024;
    std::string atLimit(limit, 'x');
    auto ok = upload(&s.admin, s.org + "/items/" + corvane::randomUuid() + ".jpg", atLimit);
    EXPECT_EQ(ok.status, 200) << ok.body;
    std::string path = s.org + "/items/" + corvane::randomUuid() + ".jpg";
    auto tooBig = upload(&s.admin, path, atLimit + "y");
    expectStorageError(tooBig, "413");
    EXPECT_TRUE(objectId(path).empty());
    // The larger limit is for storage only: other services keep theirs.
    auto rest = request("POST", "/rest/v1/items", api(s.admin.accessToken), std::string(2 << 20, ' '));
    // Two MiB would pass in storage but is too much here. This service answers with a plain 413,
    // not a 400 that carries the code in its body.
    EXPECT_EQ(rest.status, 413);
}

TEST(Storage, UnknownBucketAndRoute) {
    auto& s = shop();
    auto h = api(s.admin.accessToken);
    expectStorageError(request("POST", "/storage/v1/object/other-bucket/" + s.org + "/x.jpg", h, "x"), "404");
    EXPECT_EQ(request("POST", "/storage/v1/object/other-bucket/" + s.org + "/x.jpg", h, "x").json()["message"],
              "Bucket not found");
    // An unknown route gives the same error shape as an unknown bucket.
    expectStorageError(request("GET", "/storage/v1/bucket", h), "404");
}
