// Storage beyond upload and download, over HTTP: listing, copy, move, bulk signing, signed
// uploads and object info, with their refusals and two users who must not reach each other.
#include "auth/jwt.h"
#include "core/secrets.h"
#include "core/util.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace stacktest;
using nlohmann::json;

namespace {

// Bucket names and operation names are appended straight to this, so the trailing slash is part of
// the contract. Signed addresses come back from the server relative to "/storage/v1" instead, so
// they are not built on this constant.
const std::string kBase = "/storage/v1/object/";

// Throws instead of using an ASSERT macro, because gtest's fatal assertions need a function
// returning void and this one also runs inside the member initialisers of Shops.
std::string createInventory(const User& u, const std::string& name) {
    auto r = request("POST", "/rest/v1/rpc/create_organization", api(u.accessToken), json{{"p_name", name}}.dump());
    if (r.status != 200) throw std::runtime_error("create_organization: " + std::to_string(r.status) + " " + r.body);
    return r.json()["id"];
}

// The two extra headers are what the listing and info tests later read back as mimetype and
// cacheControl, so changing them here means changing those expectations. The answer is returned
// unjudged: callers check the status, some of them expecting success before they go on.
Response upload(const User& u, const std::string& path, const std::string& bytes) {
    auto h = api(u.accessToken);
    h.emplace_back("Content-Type", "image/jpeg");
    h.emplace_back("Cache-Control", "max-age=3600");
    return request("POST", kBase + "item-images/" + path, h, bytes);
}

// A null `u` gives an empty bearer, so the request goes out with the anon key alone. That is why
// the user is a pointer here and a reference in the other helpers.
Response post(const User* u, const std::string& route, const json& body) {
    return request("POST", kBase + route, api(u ? u->accessToken : ""), body.dump());
}

// The bytes of an object as its reader gets them, or "" when refused.
std::string bytesOf(const User& u, const std::string& path) {
    // An empty object would look the same as a refusal, so the tests that use this store non-empty
    // bytes.
    auto r = request("GET", kBase + "authenticated/item-images/" + path, api(u.accessToken));
    return r.status == 200 ? r.body : "";
}

// Storage refusals share HTTP status 400, and the specific code travels as text in the body's
// statusCode. A case expecting "404" or "409" therefore still sees 400 on the wire.
void expectStorageError(const Response& r, const std::string& statusCode, const std::string& what = {}) {
    EXPECT_EQ(r.status, 400) << what << " " << r.body;
    // With exceptions turned off, a body that is not JSON becomes a discarded value, which fails
    // the is_object check and gets printed instead of ending the test with a parse error. The
    // ASSERT leaves only this helper; the calling test carries on.
    auto j = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << what << " " << r.body;
    EXPECT_EQ(j.value("statusCode", ""), statusCode) << what << " " << r.body;
    EXPECT_TRUE(j.contains("error") && j.contains("message")) << what << " " << r.body;
}

// Keeps the server's order, so comparing the result with a vector checks the sorting as well as
// the contents.
std::vector<std::string> names(const json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["name"]);
    return out;
}

// Everything stored under an inventory, name -> etag: what a refused call must leave as it was.
std::map<std::string, std::string> objectsOf(const std::string& org) {
    // Goes through the superuser connection, so it sees rows that the caller under test may not.
    // Comparing two of these maps shows added, removed and renamed objects by name, and replaced
    // contents by etag.
    std::map<std::string, std::string> out;
    for (auto& row : sql("SELECT name, etag FROM corvane_storage.objects WHERE name LIKE $1 || '/%'", {org}))
        out[row[0]] = row[1];
    return out;
}

// Read from the running stack's own data directory, so a forged token carries a valid signature
// and is judged on its claims.
std::string jwtSecret() { return corvane::loadSecrets(env().dataDir).jwtSecret; }

// Two inventories with their own admins; the first holds one item's pictures, a sub-folder
// and names that would be wildcards in a LIKE pattern.
struct Shops {
    // Members are initialised in the order they are declared: both users, then the inventories
    // made with their tokens, then `item`, which is built from annOrg. Reordering them would read
    // members that are not yet constructed.
    User ann = newUser("st-ann"), bob = newUser("st-bob");
    std::string annOrg = createInventory(ann, "Ann's pictures");
    std::string bobOrg = createInventory(bob, "Bob's pictures");
    std::string item = annOrg + "/item-1";
    Shops() {
        // Each name serves a check: "a_1.jpg" and "ax1.jpg" differ only where a LIKE wildcard
        // would match both, "C.jpg" tests case in sorting and searching, and "sub/deep.jpg" makes
        // a folder appear. "bee" is the three bytes that the size checks expect.
        for (auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"b.jpg", "bee"}, {"a_1.jpg", "a one"}, {"ax1.jpg", "a x"}, {"C.jpg", "sea"}, {"sub/deep.jpg", "deep"}})
            if (upload(ann, item + "/" + name, bytes).status != 200) throw std::runtime_error("seed upload " + name);
        // Gives Ann's inventory a second folder, so that its own level lists "item-1" and "other".
        if (upload(ann, annOrg + "/other/o.jpg", "o").status != 200) throw std::runtime_error("seed upload o");
        if (upload(bob, bobOrg + "/item-9/secret.jpg", "bob's").status != 200) throw std::runtime_error("seed bob");
    }
};
// Seeded on first use and then shared by every test in the process; if the constructor throws, the
// next call tries again with fresh users. Tests must leave the pictures under item-1 as they are,
// because the listings compare exact names. New objects go in folders such as "cm" and "uploads",
// and the exact listing of annOrg holds only while those folders do not exist yet.
Shops& shops() {
    static Shops s;
    return s;
}

}  // namespace

// ---- listing -------------------------------------------------------------------------------

TEST(StorageList, OneLevelWithFoldersObjectsAndMetadata) {
    auto& s = shops();
    // The prefix must mean the same folder with or without its trailing slash.
    for (std::string prefix : {s.item, s.item + "/"}) {
        auto r = post(&s.ann, "list/item-images", {{"prefix", prefix}});
        ASSERT_EQ(r.status, 200) << r.body;
        json entries = r.json();
        // The order is by byte value: "C" (67) comes before "a" (97), and "_" (95) before "x"
        // (120). The object sub/deep.jpg shows up only as the single entry "sub", sorted among the
        // pictures.
        EXPECT_EQ(names(entries), (std::vector<std::string>{"C.jpg", "a_1.jpg", "ax1.jpg", "b.jpg", "sub"})) << prefix;
        for (const auto& e : entries) {
            // A folder is only the shared start of some object names, so it has no id, dates or
            // metadata to report.
            if (e["name"] == "sub") {
                EXPECT_TRUE(e["id"].is_null() && e["metadata"].is_null() && e["updated_at"].is_null()) << e.dump();
                continue;
            }
            ASSERT_TRUE(e["id"].is_string()) << e.dump();
            for (const char* k : {"updated_at", "created_at", "last_accessed_at"}) EXPECT_TRUE(e[k].is_string()) << k;
            const json& m = e["metadata"];
            EXPECT_EQ(m["mimetype"], "image/jpeg");
            EXPECT_EQ(m["cacheControl"], "max-age=3600");
            EXPECT_TRUE(m["eTag"].is_string() && m["lastModified"].is_string()) << m.dump();
        }
        auto b = std::find_if(entries.begin(), entries.end(), [](const json& e) { return e["name"] == "b.jpg"; });
        ASSERT_NE(b, entries.end());
        EXPECT_EQ((*b)["metadata"]["size"], 3);
    }
    // The inventory's own level shows its folders; the top level only the caller's inventories.
    EXPECT_EQ(names(post(&s.ann, "list/item-images", {{"prefix", s.annOrg}}).json()),
              (std::vector<std::string>{"item-1", "other"}));
    // A body without a prefix is accepted and lists the top level, where each inventory appears as
    // a folder named by its id.
    EXPECT_EQ(names(post(&s.ann, "list/item-images", json::object()).json()), (std::vector<std::string>{s.annOrg}));
}

// PrintTo lets gtest show the case's name in a failure instead of dumping the bytes of the struct.
struct ListCase {
    const char* name;
    json body;
    std::vector<std::string> expected;
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};
class StorageListOptions : public ::testing::TestWithParam<ListCase> {};

TEST_P(StorageListOptions, PageSortAndLiteralSearch) {
    auto& s = shops();
    json body = GetParam().body;
    // Added here and not in the table, because the table is built while tests are registered,
    // before the inventories exist and their ids are known.
    body["prefix"] = s.item;
    auto r = post(&s.ann, "list/item-images", body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(names(r.json()), GetParam().expected);
}

// The cases work on the five entries C.jpg, a_1.jpg, ax1.jpg, b.jpg, sub. Offset 1 with limit 2
// skips C.jpg and returns the next two; offset 50 is past the end and gives an empty list, not an
// error. The case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageListOptions,
    ::testing::Values(
        ListCase{"limitOffset", {{"limit", 2}, {"offset", 1}}, {"a_1.jpg", "ax1.jpg"}},
        ListCase{"descending", {{"sortBy", {{"column", "name"}, {"order", "desc"}}}}, {"sub", "b.jpg", "ax1.jpg", "a_1.jpg", "C.jpg"}},
        ListCase{"searchIsCaseInsensitive", {{"search", "c"}}, {"C.jpg"}},
        // "_" and "%" are plain characters, not wildcards.
        ListCase{"underscoreIsLiteral", {{"search", "a_"}}, {"a_1.jpg"}},
        ListCase{"percentIsLiteral", {{"search", "%"}}, {}},
        ListCase{"searchFolders", {{"search", "su"}}, {"sub"}},
        ListCase{"beyondTheEnd", {{"offset", 50}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageList, NeverShowsAnotherInventory) {
    auto& s = shops();
    // Bob names Ann's folders outright, at the top level, and with a search that would be a
    // wildcard: nothing of Ann's.
    for (const json& body : {json{{"prefix", s.item}}, json{{"prefix", s.annOrg}}, json{{"prefix", s.annOrg + "/"}},
                             json{{"prefix", ""}, {"search", "%"}}, json{{"prefix", ""}}}) {
        // A foreign prefix is answered with 200 and no entries of Ann's, not with a refusal, so
        // the status alone proves nothing and the body has to be searched.
        auto r = post(&s.bob, "list/item-images", body);
        ASSERT_EQ(r.status, 200) << body.dump() << " " << r.body;
        // Searching the raw body catches the inventory's id in any field. Listed names are
        // relative to the prefix, though, so a leak of the level below annOrg would read just
        // "item-1", which the next check looks for.
        EXPECT_EQ(r.body.find(s.annOrg), std::string::npos) << body.dump() << " " << r.body;
        for (const auto& e : r.json()) EXPECT_NE(e["name"], "item-1") << body.dump();
    }
    EXPECT_EQ(names(post(&s.bob, "list/item-images", json::object()).json()), (std::vector<std::string>{s.bobOrg}));
    // Without a signed-in user nothing is listed.
    EXPECT_EQ(post(nullptr, "list/item-images", {{"prefix", s.item}}).json(), json::array());
}

TEST(StorageList, BadInputIsRefusedClearly) {
    auto& s = shops();
    struct Case {
        const char* name;
        // Bodies are raw text so that broken JSON and wrongly typed values can be sent exactly as
        // written.
        std::string body;
        std::string statusCode;
    };
    // A valid prefix that Ann may read, so that the option added after it is the only reason for
    // the refusal.
    const std::string p = "\"prefix\":\"" + s.item + "\"";
    for (const Case& c : std::vector<Case>{
             {"dotDot", R"({"prefix":")" + s.annOrg + R"(/../x"})", "400"},
             {"escapingPrefix", R"({"prefix":"../"})", "400"},
             {"limitZero", "{" + p + R"(,"limit":0})", "400"},
             {"limitText", "{" + p + R"(,"limit":"10"})", "400"},
             {"negativeOffset", "{" + p + R"(,"offset":-1})", "400"},
             {"sortColumn", "{" + p + R"(,"sortBy":{"column":"name; drop table x","order":"asc"}})", "400"},
             {"sortOrder", "{" + p + R"(,"sortBy":{"column":"name","order":"sideways"}})", "400"},
             {"searchNotText", "{" + p + R"(,"search":7})", "400"},
             {"notAnObject", "[1,2]", "400"},
             {"notJson", "{prefix", "400"},
         }) {
        expectStorageError(request("POST", kBase + "list/item-images", api(s.ann.accessToken), c.body), c.statusCode, c.name);
    }
    expectStorageError(post(&s.ann, "list/other-bucket", {{"prefix", s.item}}), "404", "bucket");
}

// ---- copy and move -------------------------------------------------------------------------

TEST(StorageCopyMove, CopyKeepsTheSourceMoveRenamesAtomically) {
    auto& s = shops();
    std::string src = s.annOrg + "/cm/" + corvane::randomUuid() + ".jpg";
    std::string copy = s.annOrg + "/cm/copy.jpg", moved = s.annOrg + "/cm/moved/renamed.jpg";
    ASSERT_EQ(upload(s.ann, src, "original bytes").status, 200);

    // The source has a random name, while the copy and move targets are fixed names inside an
    // inventory made for this run.
    auto c = post(&s.ann, "copy", {{"bucketId", "item-images"}, {"sourceKey", src}, {"destinationKey", copy}});
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.json()["Key"], "item-images/" + copy);
    EXPECT_EQ(bytesOf(s.ann, src), "original bytes");
    EXPECT_EQ(bytesOf(s.ann, copy), "original bytes");
    // A copy is an object of its own: removing it leaves the source.
    ASSERT_EQ(request("DELETE", kBase + "item-images", api(s.ann.accessToken), json{{"prefixes", {copy}}}.dump()).status, 200);
    EXPECT_EQ(bytesOf(s.ann, src), "original bytes");

    // The row's id is taken before the move and compared afterwards: the same id under the new
    // name shows that the row was renamed, not deleted and inserted again.
    std::string id = sql("SELECT id::text FROM corvane_storage.objects WHERE name = $1", {src})[0][0];
    auto m = post(&s.ann, "move", {{"bucketId", "item-images"}, {"sourceKey", src}, {"destinationKey", moved}});
    ASSERT_EQ(m.status, 200) << m.body;
    EXPECT_EQ(m.json()["message"], "Successfully moved");
    EXPECT_EQ(bytesOf(s.ann, moved), "original bytes");
    EXPECT_EQ(bytesOf(s.ann, src), "");
    EXPECT_EQ(sql("SELECT id::text FROM corvane_storage.objects WHERE name = $1", {moved})[0][0], id);

    // Onto an existing object: refused, both kept as they were.
    ASSERT_EQ(upload(s.ann, src, "new at the old name").status, 200);
    // The two objects now hold different bytes, so an overwrite in either direction would show.
    // Copy runs first and must change nothing, or the move would not start from the same state.
    for (const char* op : {"copy", "move"}) {
        auto r = post(&s.ann, op, {{"bucketId", "item-images"}, {"sourceKey", src}, {"destinationKey", moved}});
        expectStorageError(r, "409", op);
        EXPECT_EQ(bytesOf(s.ann, src), "new at the old name") << op;
        EXPECT_EQ(bytesOf(s.ann, moved), "original bytes") << op;
    }
}

// The code expected here is the one inside the body, checked through expectStorageError, not the
// HTTP status.
struct CopyMoveCase {
    const char* name;
    std::string who;  // "ann", "bob", "staff"
    std::string bucket, source, destination;  // ANN / BOB stand for the inventories
    std::string statusCode;
    friend void PrintTo(const CopyMoveCase& c, std::ostream* os) { *os << c.name; }
};
class StorageCopyMoveRefusals : public ::testing::TestWithParam<CopyMoveCase> {};

TEST_P(StorageCopyMoveRefusals, ChangeNothing) {
    auto& s = shops();
    // Created once, by the first case to run, and reused by the rest. The membership row is
    // written directly by SQL, which makes this user a member of Ann's inventory with the role
    // 'staff'.
    static User staff = [&] {
        User u = newUser("st-staff");
        sql("INSERT INTO public.memberships(organization_id, user_id, role) VALUES ($1::uuid, $2::uuid, 'staff')",
            {s.annOrg, u.id});
        return u;
    }();
    const auto& c = GetParam();
    // Replaces the first occurrence of each three-letter placeholder, so one path can name both
    // inventories, as the dotDotSource case does.
    auto fill = [&](std::string v) {
        for (auto [from, to] : {std::pair<std::string, std::string>{"ANN", s.annOrg}, {"BOB", s.bobOrg}})
            if (auto pos = v.find(from); pos != std::string::npos) v.replace(pos, 3, to);
        return v;
    };
    // Any value other than "ann" or "bob" selects the staff user.
    const User& who = c.who == "ann" ? s.ann : c.who == "bob" ? s.bob : staff;
    // Both inventories are captured, because a wrongly allowed call could add an object to one
    // and, for a move, remove it from the other. Both operations are compared with this one state.
    auto annBefore = objectsOf(s.annOrg), bobBefore = objectsOf(s.bobOrg);
    for (const char* op : {"copy", "move"}) {
        json body = {{"bucketId", c.bucket}, {"sourceKey", fill(c.source)}, {"destinationKey", fill(c.destination)}};
        expectStorageError(post(&who, op, body), c.statusCode, std::string(c.name) + " " + op);
        EXPECT_EQ(objectsOf(s.annOrg), annBefore) << c.name << " " << op;
        EXPECT_EQ(objectsOf(s.bobOrg), bobBefore) << c.name << " " << op;
    }
}

// Which side fails decides the code. Ann can read her source but not write to Bob's inventory:
// 403. Bob cannot read Ann's source, which gives 404, the same as a missing object. A source with
// ".." is refused as malformed with 400, although it would resolve to a picture that really
// exists, and copying onto itself is 400, not the 409 of an occupied target.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageCopyMoveRefusals,
    ::testing::Values(
        CopyMoveCase{"ontoItself", "ann", "item-images", "ANN/item-1/b.jpg", "ANN/item-1/b.jpg", "400"},
        CopyMoveCase{"intoAnotherInventory", "ann", "item-images", "ANN/item-1/b.jpg", "BOB/item-9/stolen.jpg", "403"},
        CopyMoveCase{"outOfAnotherInventory", "bob", "item-images", "ANN/item-1/b.jpg", "BOB/item-9/taken.jpg", "404"},
        CopyMoveCase{"missingSource", "ann", "item-images", "ANN/item-1/nothing.jpg", "ANN/item-1/n2.jpg", "404"},
        CopyMoveCase{"dotDotSource", "ann", "item-images", "ANN/item-1/../../BOB/item-9/secret.jpg", "ANN/x.jpg", "400"},
        CopyMoveCase{"dotDotDestination", "ann", "item-images", "ANN/item-1/b.jpg", "ANN/../BOB/x.jpg", "400"},
        CopyMoveCase{"absoluteDestination", "ann", "item-images", "ANN/item-1/b.jpg", "/ANN/item-1/abs.jpg", "400"},
        CopyMoveCase{"unknownBucket", "ann", "elsewhere", "ANN/item-1/b.jpg", "ANN/item-1/b2.jpg", "404"},
        CopyMoveCase{"staffWithoutPictureRights", "staff", "item-images", "ANN/item-1/b.jpg", "ANN/item-1/staff.jpg", "403"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageCopyMove, MalformedBodies) {
    auto& s = shops();
    // The bodies fail at different depths: a missing destinationKey, a number where text belongs,
    // an array instead of an object, and JSON that is cut off.
    for (const std::string body : {std::string(R"({"bucketId":"item-images","sourceKey":"x"})"),
                                   std::string(R"({"bucketId":"item-images","sourceKey":1,"destinationKey":"y"})"),
                                   std::string("[]"), std::string("{")})
        for (const char* op : {"copy", "move"})
            expectStorageError(request("POST", kBase + op, api(s.ann.accessToken), body), "400", body);
}

// ---- bulk signing --------------------------------------------------------------------------

TEST(StorageSignMany, OneEntryPerPathInOrder) {
    auto& s = shops();
    // Readable paths alternate with a missing one, one of Bob's and one that climbs out, so an
    // answer that dropped or reordered entries would no longer line up by index.
    std::vector<std::string> paths = {s.item + "/b.jpg", s.item + "/missing.jpg", s.bobOrg + "/item-9/secret.jpg",
                                      s.item + "/a_1.jpg", "../etc/passwd", s.item + "/C.jpg"};
    auto r = post(&s.ann, "sign/item-images", {{"expiresIn", 60}, {"paths", paths}});
    // The call as a whole succeeds even though half of the paths cannot be signed; each failure is
    // reported in its own entry.
    ASSERT_EQ(r.status, 200) << r.body;
    json entries = r.json();
    ASSERT_EQ(entries.size(), paths.size());
    const std::map<std::string, std::string> readable = {
        {s.item + "/b.jpg", "bee"}, {s.item + "/a_1.jpg", "a one"}, {s.item + "/C.jpg", "sea"}};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const json& e = entries[i];
        EXPECT_EQ(e["path"], paths[i]);
        auto it = readable.find(paths[i]);
        if (it == readable.end()) {
            EXPECT_TRUE(e["signedURL"].is_null()) << e.dump();
            // One message covers the missing path, Bob's picture and the malformed path, so the
            // caller cannot tell which of them exists.
            EXPECT_EQ(e["error"], "Either the object does not exist or you do not have access to it");
            continue;
        }
        ASSERT_TRUE(e["error"].is_null() && e["signedURL"].is_string()) << e.dump();
        // Sent with no key and no bearer: the token in the address has to be enough by itself. The
        // returned address starts below "/storage/v1", which is why that part is put in front.
        auto got = request("GET", "/storage/v1" + e["signedURL"].get<std::string>());
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, it->second);
    }
}

TEST(StorageSignMany, BadInputIsRefused) {
    auto& s = shops();
    // Every path is the same readable picture, so only the count, ten times the limit of 1000, can
    // cause the refusal.
    std::vector<std::string> many(10000, s.item + "/b.jpg");
    auto tooMany = post(&s.ann, "sign/item-images", {{"expiresIn", 60}, {"paths", many}});
    expectStorageError(tooMany, "400", "10 000 paths");
    EXPECT_NE(tooMany.json()["message"].get<std::string>().find("at most 1000"), std::string::npos) << tooMany.body;
    expectStorageError(post(&s.ann, "sign/item-images", {{"paths", {s.item + "/b.jpg"}}}), "400", "no expiresIn");
    expectStorageError(post(&s.ann, "sign/item-images", {{"expiresIn", 60}, {"paths", s.item}}), "400", "not an array");
    expectStorageError(post(&s.ann, "sign/item-images", {{"expiresIn", 60}, {"paths", {1, 2}}}), "400", "not strings");
    expectStorageError(post(&s.ann, "sign/nowhere", {{"expiresIn", 60}, {"paths", json::array()}}), "404", "bucket");
}

// ---- signed uploads ------------------------------------------------------------------------

namespace {
// Asks for a signed upload address; returns the token ("" when refused, the answer in `out`).
std::string uploadToken(const User& u, const std::string& path, Response* out = nullptr) {
    auto r = request("POST", kBase + "upload/sign/item-images/" + path, api(u.accessToken));
    // Copied before the status check, so the caller gets the answer for a refusal as well as for a
    // success.
    if (out) *out = r;
    if (r.status != 200) return "";
    std::string url = r.json()["url"];
    // Calling rfind with position 0 can only match at the start, so this is a starts-with test.
    // The address must name the very path that was asked for.
    EXPECT_EQ(url.rfind("/object/upload/sign/item-images/" + path + "?token=", 0), 0u) << url;
    // 6 is the length of "token=", so what remains is the bare token.
    return url.substr(url.find("token=") + 6);
}

// The upload a holder of the address makes: no keys, only the token.
Response signedPut(const std::string& path, const std::string& token, const std::string& bytes,
                   const std::string& type = "image/jpeg") {
    return request("PUT", kBase + "upload/sign/item-images/" + path + "?token=" + token,
                   {{"Content-Type", type}, {"x-upsert", "false"}}, bytes);
}
}  // namespace

TEST(StorageSignedUpload, StoresOnceAtItsPathOnly) {
    auto& s = shops();
    std::string path = s.annOrg + "/uploads/signed-" + corvane::randomUuid() + ".jpg";
    // This one token is used for all four uploads below: one refused for being a byte over 5 MiB
    // (5,242,881 bytes), one for its type, one stored, and one refused as already used.
    std::string token = uploadToken(s.ann, path);
    ASSERT_FALSE(token.empty());

    // Size and type are checked as for any upload, and a refused upload does not spend the token.
    expectStorageError(signedPut(path, token, std::string(5 * 1024 * 1024 + 1, 'x')), "413", "too big");
    expectStorageError(signedPut(path, token, "x", "not a type"), "415", "bad type");
    auto put = signedPut(path, token, "uploaded through the address");
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.json()["Key"], "item-images/" + path);
    EXPECT_EQ(bytesOf(s.ann, path), "uploaded through the address");
    // The upload itself named no user, so the owner can only come from the token, which was issued
    // to Ann.
    EXPECT_EQ(sql("SELECT owner::text FROM corvane_storage.objects WHERE name = $1", {path})[0][0], s.ann.id);

    auto again = signedPut(path, token, "second time");
    expectStorageError(again, "400", "reused");
    // Status 400 is shared with other refusals, so the code field is what shows that the token was
    // turned down.
    EXPECT_EQ(again.json()["code"], "InvalidUploadSignature");
    EXPECT_EQ(bytesOf(s.ann, path), "uploaded through the address");
}

TEST(StorageSignedUpload, ForeignWrongAndExpiredTokensAreRefused) {
    auto& s = shops();
    std::string path = s.annOrg + "/uploads/t-" + corvane::randomUuid() + ".jpg";
    std::string other = s.annOrg + "/uploads/t-" + corvane::randomUuid() + ".jpg";
    std::string token = uploadToken(s.ann, path);
    ASSERT_FALSE(token.empty());
    const auto now = corvane::unixNow();
    auto forged = [&](json claims) { return corvane::jwt::sign(claims, jwtSecret()); };
    // A complete set of claims from which each forged token departs in a single way, so a refusal
    // can be traced to that one change. Signed unchanged with the wrong secret, it makes the
    // signature the only fault.
    json valid = {{"url", "item-images/" + path}, {"scope", "upload"}, {"jti", corvane::randomUuid()},
                  {"role", "authenticated"}, {"owner", s.ann.id}, {"iat", now}, {"exp", now + 600}};

    struct Case {
        const char* name;
        std::string path, token, code;
    };
    json expired = valid, download = valid, bobs = valid;
    // Five seconds past is already expected to count as expired, so any clock leeway in the check
    // has to stay below that.
    expired["exp"] = now - 5;
    download["scope"] = "download";
    bobs["owner"] = s.bob.id;
    // A genuine token from the signing route, presented later at the same path it was issued for.
    // The path matches, so it must be refused for being a download token.
    std::string signedDownload = post(&s.ann, "sign/item-images/" + s.item + "/b.jpg", {{"expiresIn", 60}})
                                     .json()["signedURL"].get<std::string>();
    for (const Case& c : std::vector<Case>{
             {"otherPath", other, token, "InvalidUploadSignature"},
             {"expired", path, forged(expired), "ExpiredToken"},
             {"downloadToken", path, forged(download), "InvalidUploadSignature"},
             {"realDownloadToken", s.item + "/b.jpg", signedDownload.substr(signedDownload.find("token=") + 6),
              "InvalidUploadSignature"},
             {"accessToken", path, s.ann.accessToken, "InvalidUploadSignature"},
             {"otherSecret", path, corvane::jwt::sign(valid, "not-the-secret"), "InvalidUploadSignature"},
         }) {
        auto r = signedPut(c.path, c.token, "x");
        expectStorageError(r, "400", c.name);
        // Compared by code because every case has the same status: an expired token is reported
        // apart from the ones that are invalid for this upload.
        EXPECT_EQ(r.json().value("code", ""), c.code) << c.name;
    }
    // A token made out to someone outside the inventory is checked against their rights.
    expectStorageError(signedPut(path, forged(bobs), "x"), "403", "bob's rights");
    // Checked before the next upload stores something at `path`. That upload succeeding also shows
    // that presenting the token at the other path did not use it up.
    EXPECT_TRUE(sql("SELECT 1 FROM corvane_storage.objects WHERE name IN ($1, $2)", {path, other}).empty());
    // The upload token opens no download.
    ASSERT_EQ(signedPut(path, token, "stored").status, 200);
    expectStorageError(request("GET", kBase + "sign/item-images/" + path + "?token=" + token), "400", "as download");
}

TEST(StorageSignedUpload, AddressesOnlyForThoseWhoMayWrite) {
    auto& s = shops();
    // Reused by the calls below; each one overwrites it, so it has to be checked before the next.
    Response r;
    EXPECT_TRUE(uploadToken(s.bob, s.item + "/bob.jpg", &r).empty());
    expectStorageError(r, "403", "outsider");
    EXPECT_TRUE(uploadToken(s.ann, s.item + "/b.jpg", &r).empty());
    // An occupied name is already refused when the address is asked for, before any bytes are
    // sent.
    expectStorageError(r, "409", "exists");
    // Built by hand because uploadToken needs a user, while this request carries only the anon
    // key.
    auto anon = request("POST", kBase + "upload/sign/item-images/" + s.item + "/anon.jpg", api());
    expectStorageError(anon, "403", "anon");
    expectStorageError(request("POST", kBase + "upload/sign/item-images/" + s.annOrg + "/../x.jpg", api(s.ann.accessToken)),
                       "400", "dot dot");
}

// ---- info and HEAD -------------------------------------------------------------------------

TEST(StorageInfo, MetadataForReadersOnly) {
    auto& s = shops();
    std::string path = s.item + "/b.jpg";
    auto r = request("GET", kBase + "info/item-images/" + path, api(s.ann.accessToken));
    ASSERT_EQ(r.status, 200) << r.body;
    json j = r.json();
    // The full path within the bucket, unlike a listing, where names are relative to the prefix.
    EXPECT_EQ(j["name"], path);
    EXPECT_EQ(j["bucket_id"], "item-images");
    EXPECT_EQ(j["size"], 3);
    EXPECT_EQ(j["content_type"], "image/jpeg");
    EXPECT_EQ(j["cache_control"], "max-age=3600");
    EXPECT_TRUE(j["etag"].is_string() && j["created_at"].is_string() && j["last_modified"].is_string()) << r.body;

    // An outsider gets the same 404 as for an object that does not exist, so the answer does not
    // reveal that the picture is there.
    expectStorageError(request("GET", kBase + "info/item-images/" + path, api(s.bob.accessToken)), "404", "outsider");
    expectStorageError(request("GET", kBase + "info/item-images/" + s.item + "/none.jpg", api(s.ann.accessToken)), "404",
                       "missing");

    // Existence as the hosted client asks for it: HEAD on the object.
    auto head = request("HEAD", kBase + "item-images/" + path, api(s.ann.accessToken));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("content-type"), "image/jpeg");
    // An answer to HEAD has no body to carry a statusCode, so these refusals are checked by HTTP
    // status alone. Someone else's picture and a missing one both give 400.
    EXPECT_EQ(request("HEAD", kBase + "item-images/" + path, api(s.bob.accessToken)).status, 400);
    EXPECT_EQ(request("HEAD", kBase + "item-images/" + s.item + "/none.jpg", api(s.ann.accessToken)).status, 400);
}
