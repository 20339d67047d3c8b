// Backup and restore of a data folder, and upgrades of an old one: servers of their own in
// fresh folders. The stack only lends the HTTP client.
#include "backup/archive.h"
#include "core/folder_lock.h"
#include "db/embedded_pg.h"
#include "db/pool.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace stacktest;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the real server binary as child processes and compares what a data folder holds before and
// after a backup, a restore, a refused command, a kill or a failed migration. Server starts and
// stops one process on a folder and reaches it both over HTTP and by direct SQL, while run()
// executes a command to its end and returns its exit code and output. The Backup tests share one
// live server and its seeded rows, so none of them may stop it. The upgrade test starts servers of
// its own.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A child ended by a signal is reported as 128 plus the signal number, as shells do, so SIGKILL
// gives 137 and cannot pass for success. The call reaps the child, so its pid must not be used
// afterwards.
int waitExit(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs corvane-server with `args` to its end: exit code and what it printed.
std::pair<int, std::string> run(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> argv = {CORVANE_SERVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = spawnLogged(argv, log.string());
    if (pid <= 0) return {-1, "cannot start"};
    int code = waitExit(pid);
    return {code, slurp(log)};
}

// One server process and the folder it runs on; pid is 0 while there is none to stop. There is no
// destructor, so a started server needs its stop(). The same object may then start again, as the
// upgrade test does.
struct Server {
    int pid = 0;
    int port = 0;
    fs::path data;
    std::string anon;

    bool start(const fs::path& dataDir, const fs::path& log, const std::vector<std::string>& extra = {}) {
        data = dataDir;
        port = corvane::db::freeTcpPort();
        std::vector<std::string> args = {CORVANE_SERVER_BINARY, "--data", data.string(), "--port", std::to_string(port),
                                         "--fast-unsafe-db", "--quiet", "--workers", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = spawnLogged(args, log.string());
        // Asks /health about every 100 ms for up to 90 seconds. Until the server listens the
        // request may throw, which counts as not ready yet.
        for (auto until = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < until;) {
            try {
                if (requestTo(port, "GET", "/health").status == 200) {
                    // The key is read from the folder, so a restored folder has to bring its own.
                    // A secrets file that cannot be parsed throws and leads to another round.
                    anon = json::parse(slurp(data / "secrets.json"))["anon_key"];
                    return true;
                }
            } catch (const std::exception&) {
            }
            int status;
            // A server that exits during start-up is noticed here instead of after 90 seconds. It
            // has been reaped, so pid is cleared to keep stop() from signalling a number that may
            // by then belong to another process.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Exit code of a server that ends by itself (a refused start).
    int exitCode() {
        int code = waitExit(pid);
        pid = 0;
        return code;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Waiting matters: the folder is free for another start, or for deletion, only once the
        // process is gone.
        waitExit(pid);
        pid = 0;
    }
    Headers keys(const std::string& bearer = {}, const Headers& more = {}) const {
        Headers h = {{"apikey", anon}};
        if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
        h.insert(h.end(), more.begin(), more.end());
        return h;
    }
    Response call(const std::string& method, const std::string& path, const json& body = nullptr,
                  const std::string& bearer = {}, const Headers& more = {}) const {
        return requestTo(port, method, path, keys(bearer, more), body.is_null() ? std::string() : body.dump());
    }
    // Superuser SQL on this folder's embedded cluster.
    std::vector<std::vector<std::string>> sql(const std::string& query) const {
        // Goes to PostgreSQL directly, past the server's routes, on a new connection for each
        // query. The folder's server has to be running, as the port and password lead to its
        // embedded cluster.
        int pgPort = 0;
        std::ifstream(data / "pg" / "port") >> pgPort;
        std::string password = json::parse(slurp(data / "secrets.json"))["db_password"];
        PGconn* c = corvane::db::connect("postgresql://postgres:" + password + "@127.0.0.1:" + std::to_string(pgPort) +
                                         "/postgres");
        std::vector<std::vector<std::string>> out;
        try {
            auto r = corvane::db::exec(c, query);
            for (int i = 0; i < r.rows(); ++i) {
                out.emplace_back();
                for (int j = 0; j < PQnfields(r.get()); ++j) out.back().push_back(r.text(i, j));
            }
        } catch (...) {
            PQfinish(c);
            throw;
        }
        PQfinish(c);
        return out;
    }
    // Every table's rows, as one digest per table (`where` narrows one table).
    std::map<std::string, std::string> digests(const std::map<std::string, std::string>& where = {}) const {
        std::map<std::string, std::string> out;
        for (auto& row : sql("SELECT quote_ident(schemaname) || '.' || quote_ident(tablename) FROM pg_tables "
                             "WHERE schemaname NOT IN ('pg_catalog', 'information_schema')")) {
            auto w = where.find(row[0]);
            // Rows are cast to text and sorted by that text, so their order on disk does not
            // matter. An empty table gives "0:", because string_agg returns NULL there and
            // coalesce turns it into an empty string.
            out[row[0]] = sql("SELECT count(*) || ':' || coalesce(md5(string_agg(t::text, '|' ORDER BY t::text)), '') "
                              "FROM " + row[0] + " t" + (w == where.end() ? "" : " WHERE " + w->second))[0][0];
        }
        return out;
    }
};

std::string randomBytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

// Every file of a data folder outside its database cluster, with its content.
std::map<std::string, std::string> folderFiles(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // Database files change while the server runs and cannot be compared byte for byte;
        // digests() covers their rows instead. Without disabling the recursion the walk would
        // still go down into the folder.
        if (it->is_directory() && it->path().filename() == "pg") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().filename() != "server.lock")
            out[fs::relative(it->path(), dir).string()] = slurp(it->path());
    }
    return out;
}

// One live server with an account, an inventory, three items and a picture, made once for the
// suite; the members are static because the set-up runs without a test object. The load test
// raises the quantity of items_[1], so tests compare with a state they read themselves, not with
// the seeded one.
class Backup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("corvane-backup-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        ASSERT_TRUE(live_.start(dir_ / "live", dir_ / "live.log")) << slurp(dir_ / "live.log");

        email_ = uniqueEmail("keeper");
        auto up = live_.call("POST", "/auth/v1/signup", {{"email", email_}, {"password", kPassword}});
        ASSERT_EQ(up.status, 200) << up.body;
        token_ = up.json()["access_token"];
        auto org = live_.call("POST", "/rest/v1/rpc/create_organization", {{"p_name", "Back room"}}, token_);
        ASSERT_EQ(org.status, 200) << org.body;
        org_ = org.json().is_array() ? org.json()[0]["id"] : org.json()["id"];
        for (std::string name : {"Bolt", "Nut & washer", "Hinge"}) {
            auto item = live_.call("POST", "/rest/v1/items?select=id", {{"organization_id", org_}, {"name", name}}, token_,
                                   {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
            ASSERT_EQ(item.status, 201) << item.body;
            items_.push_back(item.json()["id"]);
        }
        picture_ = randomBytes(300 * 1024);
        // Storage takes the first path segment for the inventory and checks the caller's rights on
        // it, so the name has to begin with org_.
        picturePath_ = org_ + "/" + items_[0] + ".jpg";
        auto stored = requestTo(live_.port, "POST", "/storage/v1/object/item-images/" + picturePath_,
                                live_.keys(token_, {{"Content-Type", "image/jpeg"}}), picture_);
        ASSERT_EQ(stored.status, 200) << stored.body;
    }
    static void TearDownTestSuite() {
        live_.stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Returns an empty string on success and the response body otherwise, so callers can print the
    // reason. It sends token_ to whichever server it is given.
    static std::string adjust(const Server& s, const std::string& item, int delta) {
        auto r = s.call("POST", "/rest/v1/rpc/adjust_item_quantity", {{"p_item_id", item}, {"p_delta", delta}}, token_);
        return r.status == 200 ? std::string() : r.body;
    }
    static std::string goodArchive() {
        // The static is initialised on first use, so the archive is made once, whichever test asks
        // first. EXPECT is used because ASSERT works only in functions that return void.
        static std::string path = [] {
            auto [code, said] = run({"backup", "--data", (dir_ / "live").string(), "--out", (dir_ / "good.tar").string()},
                                    dir_ / "good.log");
            EXPECT_EQ(code, 0) << said;
            return (dir_ / "good.tar").string();
        }();
        return path;
    }

    static constexpr const char* kPassword = "Corvane#2024a";
    static inline fs::path dir_;
    static inline Server live_;
    static inline std::string email_, token_, org_, picture_, picturePath_;
    static inline std::vector<std::string> items_;
};

// A backup taken while stock changes keeps every change acknowledged before it began, and a
// server on the restored folder serves the same rows and the same picture.
TEST_F(Backup, BackupUnderLoadRestoresEveryRowAndPicture) {
    const std::string loaded = items_[1];
    std::atomic<bool> stop{false};
    std::atomic<int> acked{0};
    std::string loadError;
    std::thread load([&] {
        while (!stop) {
            std::string err = adjust(live_, loaded, 1);
            if (!err.empty()) {
                loadError = err;
                return;
            }
            ++acked;
        }
    });
    while (acked < 20 && loadError.empty()) std::this_thread::sleep_for(5ms);
    // With ackedBefore 25 and ackedAfter 60, for example, the snapshot taken in between must hold
    // a quantity from 25 to 60, as each change adds one.
    int ackedBefore = acked;
    auto [code, said] = run({"backup", "--data", (dir_ / "live").string(), "--out", (dir_ / "out").string(), "--keep", "7"},
                            dir_ / "backup.log");
    int ackedAfter = acked;
    std::this_thread::sleep_for(200ms);  // the load goes on past the backup
    stop = true;
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    load.join();
    ASSERT_TRUE(loadError.empty()) << loadError;
    ASSERT_EQ(code, 0) << said;
    ASSERT_GT(acked.load(), ackedAfter) << "the load did not outlast the backup";
    std::vector<fs::path> archives;
    for (auto& e : fs::directory_iterator(dir_ / "out")) archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 1u) << "one complete archive and nothing else";

    fs::path restored = dir_ / "restored";
    auto [rcode, rsaid] = run({"restore", "--data", restored.string(), archives[0].string()}, dir_ / "restore.log");
    ASSERT_EQ(rcode, 0) << rsaid;
    Server back;
    ASSERT_TRUE(back.start(restored, dir_ / "restored.log")) << slurp(dir_ / "restored.log");

    // The restored stock is the snapshot's: at least what was acknowledged before the backup,
    // and its history agrees with it.
    auto q = back.sql("SELECT quantity, (SELECT count(*) FROM public.quantity_events WHERE item_id = i.id) "
                      "FROM public.items i WHERE id = '" + loaded + "'");
    ASSERT_EQ(q.size(), 1u);
    int quantity = std::stoi(q[0][0]);
    EXPECT_GE(quantity, ackedBefore);
    EXPECT_LE(quantity, ackedAfter);
    // Each change is expected to add one to the quantity and one event, so a snapshot that caught
    // the two tables at different moments would show here.
    EXPECT_EQ(std::stoi(q[0][1]), quantity);

    // Every other row of every table is the live one.
    std::map<std::string, std::string> notLoaded = {{"public.items", "id <> '" + loaded + "'"},
                                                    {"public.quantity_events", "item_id <> '" + loaded + "'"}};
    // The loaded item is left out on both sides, because the live one went on changing after the
    // snapshot.
    auto liveRows = live_.digests(notLoaded), backRows = back.digests(notLoaded);
    EXPECT_EQ(liveRows.size(), backRows.size());
    // A table missing from the restored folder gives an empty digest, which differs even from the
    // "0:" of an empty table. The size check above catches a table too many.
    for (auto& [table, digest] : liveRows) EXPECT_EQ(backRows[table], digest) << table;

    // The same account signs in, sees its inventory, and gets the picture byte for byte.
    auto signIn = back.call("POST", "/auth/v1/token?grant_type=password", {{"email", email_}, {"password", kPassword}});
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    std::string token = signIn.json()["access_token"];
    auto seen = back.call("GET", "/rest/v1/items?select=id&organization_id=eq." + org_, nullptr, token);
    EXPECT_EQ(seen.json().size(), items_.size()) << seen.body;
    auto signedUrl = back.call("POST", "/storage/v1/object/sign/item-images/" + picturePath_, {{"expiresIn", 60}}, token);
    ASSERT_EQ(signedUrl.status, 200) << signedUrl.body;
    // The signed URL is relative to /storage/v1 and is fetched without key or bearer, so its own
    // token must be enough to open the picture.
    auto got = requestTo(back.port, "GET", "/storage/v1" + signedUrl.json()["signedURL"].get<std::string>());
    EXPECT_EQ(got.status, 200);
    // Compared as a bool so that a failure prints the size and not 300 KiB of binary.
    EXPECT_TRUE(got.body == picture_) << "the picture differs (" << got.body.size() << " bytes)";
    // adjust() sends token_, which the live server issued, so the restored one must accept tokens
    // from before the backup.
    EXPECT_EQ(adjust(back, loaded, 1), "") << "the restored server takes stock changes";
    back.stop();
}

// Archive rewritten with its manifest changed by `edit` (checksums made to match again).
std::string rewritten(const std::string& from, const fs::path& to, const std::function<void(json&)>& edit) {
    using namespace corvane::backup;
    // Members keep the order they are read in. The loop below needs manifest.json to come before
    // manifest.sha256, which it computes from the edited text.
    std::vector<std::pair<std::string, std::string>> members;
    int in = ::open(from.c_str(), O_RDONLY);
    readTar(
        in,
        [&](const Member& m) -> std::function<void(const char*, std::size_t)> {
            // Each member gets a sink that may be fed in pieces; it appends to the newest entry,
            // so it is valid only until the next member begins.
            members.emplace_back(m.name, "");
            return [&](const char* d, std::size_t n) { members.back().second.append(d, n); };
        },
        [](const Member&, const std::string&) {});
    ::close(in);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TarWriter tar(out);
    std::string manifest;
    for (auto& [name, bytes] : members) {
        if (name == "manifest.json") {
            json j = json::parse(bytes);
            edit(j);
            manifest = j.dump();
            tar.addBytes(name, manifest);
        } else if (name == "manifest.sha256") {
            // The checksum is made from the edited text, so restore has to refuse the archive for
            // the changed field and not as damaged.
            tar.addBytes(name, sha256Hex(manifest) + "\n");
        } else {
            tar.addBytes(name, bytes);
        }
    }
    tar.finish();
    ::close(out);
    return to.string();
}

// Every refusal says why in one line, exits non-zero, writes no archive and leaves the live
// folder and the target as they were.
TEST_F(Backup, RefusalsAreClearAndTouchNothing) {
    const std::string good = goodArchive();
    const std::string live = (dir_ / "live").string();
    const std::string bytes = slurp(good);
    auto before = folderFiles(live);
    auto liveRows = live_.digests();

    // One refused command: setUp prepares its scratch folder and returns the arguments, or none if
    // the case cannot run here; says is a piece of the expected message.
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(const fs::path& scratch)> setUp;  // the command line
        std::string says;
    };
    std::vector<Case> cases = {
        {"non-empty folder",
         [&](const fs::path& s) {
             fs::create_directories(s / "target");
             spit(s / "target" / "notes.txt", "mine");
             return std::vector<std::string>{"restore", "--data", (s / "target").string(), good};
         },
         "is not empty"},
        {"truncated archive",
         [&](const fs::path& s) {
             spit(s / "cut.tar", bytes.substr(0, bytes.size() / 2));
             return std::vector<std::string>{"restore", "--data", (s / "target").string(), (s / "cut.tar").string()};
         },
         "is truncated"},
        {"truncated at a member's end",
         [&](const fs::path& s) {
             // A tar archive closes with two zero blocks of 512 bytes, so cutting 1024 leaves the
             // members whole and takes away only the end mark.
             spit(s / "cut.tar", bytes.substr(0, bytes.size() - 1024));
             return std::vector<std::string>{"restore", "--data", (s / "target").string(), (s / "cut.tar").string()};
         },
         "is truncated"},
        {"flipped byte in the database",
         [&](const fs::path& s) {
             std::string flipped = bytes;
             // Skips the 512-byte header of the first member and flips one bit 1000 bytes into its
             // content, leaving sizes and tar structure as they were.
             flipped[512 + 1000] ^= 0x01;
             spit(s / "flip.tar", flipped);
             return std::vector<std::string>{"restore", "--data", (s / "target").string(), (s / "flip.tar").string()};
         },
         "is damaged"},
        {"flipped byte at the end",
         [&](const fs::path& s) {
             std::string flipped = bytes;
             // 700 bytes from the end is 1024 - 700 = 324 bytes into the closing blocks, past the
             // last member, so checksums of the members alone would not notice it.
             flipped[bytes.size() - 700] ^= 0x20;
             spit(s / "flip.tar", flipped);
             return std::vector<std::string>{"restore", "--data", (s / "target").string(), (s / "flip.tar").string()};
         },
         "is damaged"},
        {"newer backup format",
         [&](const fs::path& s) {
             return std::vector<std::string>{"restore", "--data", (s / "target").string(),
                                             rewritten(good, s / "new.tar", [](json& m) { m["format"] = 99; })};
         },
         "newer corvane-server"},
        {"database of a newer schema",
         [&](const fs::path& s) {
             return std::vector<std::string>{
                 "restore", "--data", (s / "target").string(),
                 rewritten(good, s / "new.tar", [](json& m) { m["schema_version"] = "99991231235959"; })};
         },
         "newer corvane-server"},
        {"running server's folder", [&](const fs::path&) { return std::vector<std::string>{"restore", "--data", live, good}; },
         "running corvane-server"},
        {"second backup while one runs",
         [&](const fs::path& s) {
             return std::vector<std::string>{"backup", "--data", live, "--out", (s / "out.tar").string()};
         },
         "already running"},
        {"unwritable output",
         [&](const fs::path& s) {
             // A path below a plain file fails for root as well, which a missing write permission
             // would not.
             spit(s / "plain-file", "x");
             return std::vector<std::string>{"backup", "--data", live, "--out", (s / "plain-file" / "b.tar").string()};
         },
         "cannot write"},
        {"full disk",
         [&](const fs::path& s) {
             fs::create_directories(s / "small");
             // Mounting needs privileges the test may lack; the empty command then tells the loop
             // to skip the case. 64 KiB cannot hold the 300 KiB of random picture bytes.
             if (::mount("tmpfs", (s / "small").c_str(), "tmpfs", 0, "size=64k") != 0) return std::vector<std::string>{};
             return std::vector<std::string>{"backup", "--data", live, "--out", (s / "small" / "b.tar").string()};
         },
         "failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::path scratch = dir_ / ("case-" + std::to_string(i));
        fs::create_directories(scratch);
        int heldLock = -1;
        // The test holds the lock itself in place of a running backup, so the case does not depend
        // on timing. Closing the descriptor after the run releases it.
        if (c.name == "second backup while one runs") heldLock = corvane::tryLockFile(live + "/backup.lock");
        auto args = c.setUp(scratch);
        if (args.empty()) {
            std::cout << "[ skipped ] " << c.name << ": cannot mount a small filesystem here\n";
            continue;
        }
        auto targetBefore = fs::exists(scratch / "target") ? folderFiles(scratch / "target")
                                                           : std::map<std::string, std::string>{};
        // Taken after setUp, so the files it made count as given. The log goes to dir_, outside
        // scratch, and does not show up as a leftover.
        auto scratchBefore = folderFiles(scratch);
        auto [code, said] = run(args, dir_ / ("case-" + std::to_string(i) + ".log"));
        if (heldLock >= 0) ::close(heldLock);
        // Looked at before umount, which throws the contents of a tmpfs away.
        if (fs::exists(scratch / "small")) {
            EXPECT_TRUE(fs::is_empty(scratch / "small")) << "a partial archive was left";
            ::umount((scratch / "small").c_str());
        }
        EXPECT_NE(code, 0) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
        EXPECT_EQ(folderFiles(scratch), scratchBefore) << "the refused command left files";
        if (fs::exists(scratch / "target")) EXPECT_EQ(folderFiles(scratch / "target"), targetBefore);
    }
    auto after = folderFiles(live);
    // Taking the backup lock may create this file, so it is dropped on both sides before
    // comparing.
    after.erase("backup.lock");
    before.erase("backup.lock");
    EXPECT_EQ(after, before) << "the live data folder changed";
    EXPECT_EQ(live_.digests(), liveRows);
    EXPECT_EQ(requestTo(live_.port, "GET", "/health").status, 200);
}

// A backup killed at any moment leaves no archive or temporary file beside it and nothing in
// the live folder; the archive made before stays good and the next backup takes the lock the
// killed one held.
TEST_F(Backup, KilledBackupLeavesNothingAndTheNextOneWorks) {
    const std::string live = (dir_ / "live").string();
    const std::string good = goodArchive();
    const std::string goodBytes = slurp(good);
    auto before = folderFiles(dir_ / "live");
    before.erase("backup.lock");
    const fs::path out = dir_ / "killed";
    for (int delayMs : {0, 30, 80, 150, 300, 600}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        fs::remove_all(out);
        fs::create_directories(out);
        int pid = spawnLogged({CORVANE_SERVER_BINARY, "backup", "--data", live, "--out", (out / "b.tar").string()},
                              (dir_ / "killed.log").string());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        int status = 0;
        // WNOHANG tells a backup that is already done from one still running. A fast machine may
        // finish within the delay; then a zero exit is required instead of an empty folder.
        const bool finished = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!finished) {
            ::kill(pid, SIGKILL);
            waitExit(pid);
            // Its database programs end with it (their output has nowhere to go).
            std::this_thread::sleep_for(200ms);
            // The message is evaluated only when the check fails, so the iterator is dereferenced
            // only if the folder has an entry.
            EXPECT_TRUE(fs::is_empty(out)) << "a killed backup left " << fs::directory_iterator(out)->path();
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir_ / "killed.log");
        }
    }
    auto after = folderFiles(dir_ / "live");
    after.erase("backup.lock");
    EXPECT_EQ(after, before) << "the live data folder changed";
    EXPECT_EQ(slurp(good), goodBytes);
    fs::remove_all(out);
    fs::create_directories(out);
    // This would be refused as already running if the killed backup's lock had outlived it.
    auto [code, said] = run({"backup", "--data", live, "--out", (out / "next.tar").string()}, dir_ / "next.log");
    EXPECT_EQ(code, 0) << said;
    EXPECT_TRUE(fs::exists(out / "next.tar"));
    EXPECT_EQ(requestTo(live_.port, "GET", "/health").status, 200);
}

// A folder made by the oldest migration set opens with today's; a failing migration leaves
// the database as it was and the server exits naming it.
TEST(Upgrade, OldFolderOpensAndAFailingMigrationChangesNothing) {
    fs::path dir = fs::temp_directory_path() / ("corvane-upgrade-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path all = CORVANE_SOURCE_DIR "/supabase/migrations";
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(all))
        if (e.path().extension() == ".sql") files.push_back(e.path());
    // Directory order is unspecified. The names begin with their version, so sorting puts the
    // oldest first, which the set of one file below relies on.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 2u);
    // Makes a folder with the first count migrations, plus extra as the last one, and returns the
    // option that points the server to it. Each name can be used once, as copy_file throws when
    // the target exists.
    auto migrations = [&](const std::string& name, std::size_t count, const std::string& extra = {}) {
        fs::path d = dir / name;
        fs::create_directories(d);
        for (std::size_t i = 0; i < count; ++i) fs::copy_file(files[i], d / files[i].filename());
        if (!extra.empty()) spit(d / "99990101000000_broken.sql", extra);
        return std::vector<std::string>{"--migrations-dir", d.string()};
    };

    Server s;
    ASSERT_TRUE(s.start(dir / "data", dir / "old.log", migrations("oldest", 1))) << slurp(dir / "old.log");
    s.sql("CREATE TABLE public.kept_rows(x int)");
    s.sql("INSERT INTO public.kept_rows VALUES (1), (2)");
    s.stop();

    // The last migration creates a table, deletes both rows and then divides by zero, so its first
    // two steps succeed and have to be rolled back. The server then exits, start() returns false
    // and pid is clear for the next start.
    ASSERT_FALSE(s.start(dir / "data", dir / "broken.log",
                         migrations("broken", files.size(),
                                    "CREATE TABLE public.half_done(x int);\nDELETE FROM public.kept_rows;\nSELECT 1/0;\n")));
    std::string said = slurp(dir / "broken.log");
    EXPECT_NE(said.find("migration 99990101000000_broken.sql failed"), std::string::npos) << said;

    ASSERT_TRUE(s.start(dir / "data", dir / "new.log", migrations("today", files.size()))) << slurp(dir / "new.log");
    // to_regclass gives NULL for a missing table instead of an error, so the answer is t when
    // half_done was rolled back.
    EXPECT_EQ(s.sql("SELECT to_regclass('public.half_done') IS NULL")[0][0], "t");
    EXPECT_EQ(s.sql("SELECT count(*) FROM public.kept_rows")[0][0], "2");
    auto versions = s.sql("SELECT version FROM supabase_migrations.schema_migrations ORDER BY version");
    ASSERT_EQ(versions.size(), files.size());
    // Each version must match its file name up to and including the underscore: 14 digits are
    // compared as 15 characters, so a number cut short cannot match.
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(versions[i][0] + "_", files[i].filename().string().substr(0, versions[i][0].size() + 1));
    s.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
