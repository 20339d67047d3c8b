// A corvane-server of its own (embedded PostgreSQL in a fresh data folder, small limits), for
// what must not touch the shared stack: the sign-in limiter's lock-outs, a second start on the
// same folder, the database dying under load, and the server itself dying.
#include "db/embedded_pg.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

using namespace stacktest;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kAccountAttempts = 3;
// Has to stay above kAccountAttempts: the sign-in test spends 3 failures on one account and the
// remaining 6 - 3 = 3 on other addresses.
constexpr int kClientAttempts = 6;
// The sign-in test sleeps through one whole window, yet its failures before that must fit into one
// for the counts to add up.
constexpr int kWindowSeconds = 3;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One corvane-server process; its output goes to `log`.
struct Process {
    // 0 means no child to signal or wait for; exitWithin sets it back once the child has been
    // reaped.
    pid_t pid = 0;
    int port = 0;
    fs::path log;

    void spawn(const fs::path& data, int port_, const std::vector<std::string>& extra, const fs::path& logFile) {
        port = port_;
        log = logFile;
        std::vector<std::string> args = {CORVANE_SERVER_BINARY, "--data", data.string(), "--port", std::to_string(port),
                                         "--fast-unsafe-db", "--quiet", "--workers", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = spawnLogged(args, log.string());
    }
    bool healthy() const {
        try {
            return pid > 0 && requestTo(port, "GET", "/health").status == 200;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool waitHealthy(std::chrono::seconds limit = 90s) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (healthy()) return true;
            int status;
            // A child that has ended will not become healthy, so this gives up at once instead of
            // polling out the limit.
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Exit status once it ended within `limit`, else -1.
    int exitWithin(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child is reaped and its number may be given to another process, so it is
                // forgotten; stop() then does nothing.
                pid = 0;
                // A death by signal is reported as 128 plus the signal, as shells do: SIGKILL, 9,
                // gives 137. Both forms are at least 0, which leaves -1 to mean that time ran out.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // SIGTERM leaves the server up to a minute to shut down in order; pid is still set after a
        // timeout, so SIGKILL can follow.
        if (exitWithin(60s) < 0) {
            ::kill(pid, SIGKILL);
            exitWithin(10s);
        }
    }
};

// PostgreSQL writes the postmaster's process id on the first line of this file. With the file
// missing the result is 0, which processExists answers with false.
long postmasterPid(const fs::path& data) {
    std::ifstream in(data / "pg" / "data" / "postmaster.pid");
    long pid = 0;
    in >> pid;
    return pid;
}

// Signal 0 only tests for existence, and EPERM means the process exists under another user. A
// zombie still answers that test, hence the look at /proc, which makes it count as gone.
bool processExists(long pid) {
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM)) return false;
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The line reads like "1234 (postgres) S ...": the state is two characters after the last ")".
    // Searching from the end matters because the command name may itself contain one.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// One server serves the whole suite from static members, so the tests see each other's accounts
// and limiter counts and depend on their order: the one that kills the server is last and starts
// it again, leaving teardown a process to stop.
class OwnServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("corvane-life-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        server_.spawn(data(), corvane::db::freeTcpPort(), limits(), dir_ / "server.log");
        ASSERT_TRUE(server_.waitHealthy()) << slurp(dir_ / "server.log");
        // The server creates this file in its own, initially empty data folder, so it can be read
        // only once the server is up.
        anon_ = json::parse(slurp(data() / "secrets.json"))["anon_key"];
    }
    static void TearDownTestSuite() {
        server_.stop();
        // Looked up after the server has stopped and before the folder goes: a postmaster still
        // listed and alive would otherwise outlive the tests.
        long pm = postmasterPid(data());
        if (processExists(pm)) ::kill(pid_t(pm), SIGTERM);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static fs::path data() { return dir_ / "data"; }
    static std::vector<std::string> limits() {
        return {"--signin-attempts", std::to_string(kAccountAttempts), "--signin-client-attempts",
                std::to_string(kClientAttempts), "--signin-window", std::to_string(kWindowSeconds)};
    }
    static Headers keys(const std::string& bearer = {}) {
        Headers h = {{"apikey", anon_}, {"X-Supabase-Api-Version", "2024-01-01"}};
        if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
        return h;
    }
    static Response call(const std::string& method, const std::string& path, const json& body = nullptr,
                         const std::string& bearer = {}) {
        return requestTo(server_.port, method, path, keys(bearer), body.is_null() ? std::string() : body.dump());
    }
    static Response signIn(const std::string& email, const std::string& password) {
        return call("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    }
    static json signUp(const std::string& email) {
        auto r = call("POST", "/auth/v1/signup", {{"email", email}, {"password", kPassword}});
        // Throws instead of returning the error, so a caller cannot go on without an account; the
        // second-start test uses this as its check.
        if (r.status != 200) throw std::runtime_error("sign-up: " + r.body);
        return r.json();
    }

    static constexpr const char* kPassword = "Corvane#2024a";
    static inline fs::path dir_;
    static inline Process server_;
    static inline std::string anon_;
};

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The limiter counts accounts, not spellings, and clients, not just accounts; a lock-out ends
// with its window.
TEST_F(OwnServer, SignInLimitsCannotBeWalkedAround) {
    std::string bob = uniqueEmail("bob"), carol = uniqueEmail("carol");
    signUp(bob);
    signUp(carol);

    // A NUL suffix is not a fresh address: refused before anything is counted or looked up.
    auto nul = signIn(bob + std::string(1, '\0') + "zzz", kPassword);
    EXPECT_EQ(nul.status, 400) << nul.body;
    EXPECT_EQ(nul.json()["code"], "validation_failed");

    // Wrong passwords under three spellings of one address use up one account's attempts...
    for (const std::string& spelling : {bob, upper(bob), "  " + bob + " "})
        EXPECT_EQ(signIn(spelling, "Wrong#2024a").status, 400);
    // ...so the right password, in a fourth spelling, waits for the window as well.
    auto locked = signIn(" " + upper(bob), kPassword);
    EXPECT_EQ(locked.status, 429) << locked.body;
    EXPECT_EQ(locked.json()["code"], "over_request_rate_limit");
    // Three failures are still below the client limit of 6, so carol gets in from the same client.
    EXPECT_EQ(signIn(carol, kPassword).status, 200) << "another account is not locked";

    // One password tried over many addresses runs out per client.
    for (int i = 0; i < kClientAttempts - kAccountAttempts; ++i)
        EXPECT_EQ(signIn(uniqueEmail("spray"), "Spray#2024a").status, 400);
    // Three wrong passwords for bob plus three here make 6, the client limit, so even carol's
    // right password is held. The NUL address, the locked-out try and carol's success must not
    // have counted, or one of the sprayed tries would already have got 429 instead of 400.
    auto sprayed = signIn(carol, kPassword);
    EXPECT_EQ(sprayed.status, 429) << "the client used up its failures: " << sprayed.body;

    // A stranger cannot lock an account for long: after the window, the password works.
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds) + 300ms);
    // bob was held by both limits and carol by the client's alone, so these two sign-ins show both
    // counts expiring. The extra 300 ms are a margin past the window.
    EXPECT_EQ(signIn(bob, kPassword).status, 200);
    EXPECT_EQ(signIn(carol, kPassword).status, 200);
}

TEST_F(OwnServer, SecondStartOnTheSameDataFolderExitsAndTouchesNothing) {
    long postmaster = postmasterPid(data());
    Process second;
    // A port of its own leaves the data folder as the thing the two servers contend for.
    second.spawn(data(), corvane::db::freeTcpPort(), {}, dir_ / "second.log");
    int code = second.exitWithin(20s);
    // Above 0 rules out both a clean exit and the -1 of a timeout.
    EXPECT_GT(code, 0) << "the second server did not exit non-zero";
    std::string said = slurp(dir_ / "second.log");
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_NE(said.find(std::to_string(server_.pid)), std::string::npos) << "names the running process: " << said;
    EXPECT_EQ(postmasterPid(data()), postmaster);
    EXPECT_TRUE(processExists(postmaster));
    EXPECT_TRUE(server_.healthy());
    // Signing up needs a write, so it shows more than the health check: the database still accepts
    // changes.
    std::string email = uniqueEmail("after-second");
    EXPECT_NO_THROW(signUp(email));
}

// The embedded postmaster killed while requests keep coming: 503 with Retry-After meanwhile,
// never a bare failure, then service again by itself with the data intact.
TEST_F(OwnServer, DatabaseKilledUnderLoadIsRestartedWithoutLosingData) {
    json session = signUp(uniqueEmail("watchdog"));
    std::string token = session["access_token"];
    auto made = call("POST", "/rest/v1/rpc/create_organization", {{"p_name", "Kept"}}, token);
    ASSERT_EQ(made.status, 200) << made.body;
    std::string org = made.json()["id"];

    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, unavailable{0}, okAfterOutage{0};
    std::mutex mutex;
    std::vector<std::string> unexpected;
    auto load = [&](const std::string& path, const std::string& bearer) {
        while (!stop) {
            Response r;
            try {
                // "-" sends no headers at all, whereas an empty bearer would still send the API
                // key.
                r = requestTo(server_.port, "GET", path, bearer == "-" ? Headers{} : keys(bearer));
            } catch (const std::exception&) {
                std::lock_guard lock(mutex);
                unexpected.push_back("no connection");
                continue;
            }
            if (r.status == 200) {
                ++ok;
                // A 503 seen by one client starts this count for all three.
                if (unavailable > 0) ++okAfterOutage;
            } else if (r.status == 503 && !r.header("retry-after").empty()) {
                ++unavailable;
            } else {
                // A 503 without Retry-After lands here too, as does any other status.
                std::lock_guard lock(mutex);
                unexpected.push_back(path + " " + std::to_string(r.status) + " " + r.body.substr(0, 200) +
                                     " retry-after=" + r.header("retry-after"));
            }
            std::this_thread::sleep_for(20ms);
        }
    };
    std::vector<std::thread> clients;
    clients.emplace_back(load, "/rest/v1/organizations?select=id", token);
    clients.emplace_back(load, "/auth/v1/user", token);
    clients.emplace_back(load, "/health", "-");
    std::this_thread::sleep_for(300ms);

    long postmaster = postmasterPid(data());
    ASSERT_TRUE(processExists(postmaster));
    ASSERT_EQ(::kill(pid_t(postmaster), SIGKILL), 0);

    auto until = std::chrono::steady_clock::now() + 60s;
    // Ends early once an outage was seen and 30 requests succeeded after it; either one alone
    // would not show a recovery.
    while (std::chrono::steady_clock::now() < until && (unavailable == 0 || okAfterOutage < 30))
        std::this_thread::sleep_for(100ms);
    stop = true;
    // The clients use the locals above by reference, and unexpected is read below without the
    // lock, so they must have finished.
    for (auto& t : clients) t.join();

    EXPECT_GT(unavailable.load(), 0) << "never answered 503 with Retry-After";
    EXPECT_GE(okAfterOutage.load(), 30) << "did not recover: " << slurp(dir_ / "server.log");
    for (auto& u : unexpected) ADD_FAILURE() << "unexpected answer: " << u;
    // A different process id in the file shows that a new postmaster took over, not that the old
    // one survived.
    EXPECT_NE(postmasterPid(data()), postmaster);

    // Created before the kill and asked for by id, so exactly this row must have outlived the
    // crash.
    auto kept = call("GET", "/rest/v1/organizations?select=name&id=eq." + org, nullptr, token);
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(kept.json(), json::parse(R"([{"name":"Kept"}])"));
}

// Last: the server dies without a chance to clean up; its database goes with it, and the
// folder can be started again with everything in it.
TEST_F(OwnServer, KilledServerTakesItsDatabaseAlong) {
    std::string email = uniqueEmail("survivor");
    signUp(email);
    long postmaster = postmasterPid(data());
    ASSERT_TRUE(processExists(postmaster));
    ::kill(server_.pid, SIGKILL);
    // Reaps the killed server, so that no zombie is left and pid is free for the spawn below.
    server_.exitWithin(10s);
    // The test does not signal the database: it has to end by itself once its server is gone,
    // within 30 seconds.
    auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until && processExists(postmaster)) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(processExists(postmaster)) << "the embedded PostgreSQL was left running";

    server_.spawn(data(), corvane::db::freeTcpPort(), limits(), dir_ / "server.log");
    ASSERT_TRUE(server_.waitHealthy()) << slurp(dir_ / "server.log");
    EXPECT_EQ(signIn(email, kPassword).status, 200);
}

// A server listening beyond this computer keeps the outbox page to itself altogether.
TEST(OutboxPage, NotServedWhenListeningBeyondLoopback) {
    fs::path dir = fs::temp_directory_path() / ("corvane-wide-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Process wide;
    wide.spawn(dir / "data", corvane::db::freeTcpPort(), {"--host", "0.0.0.0", "--database-url", env().databaseUrl},
               dir / "server.log");
    ASSERT_TRUE(wide.waitHealthy()) << slurp(dir / "server.log");
    // The Host header says localhost, yet the page must be refused: the listening address decides,
    // not what the request claims.
    auto page = rawRequest("GET /outbox HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", wide.port);
    EXPECT_EQ(page.status, 404) << page.body;
    wide.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// send-alert mails go to the caller's own inbox, at most so many an hour.
TEST(SendAlert, LimitedPerUserAndHour) {
    fs::path dir = fs::temp_directory_path() / ("corvane-alerts-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Process server;
    server.spawn(dir / "data", corvane::db::freeTcpPort(),
                 {"--database-url", env().databaseUrl, "--alerts-per-hour", "2"}, dir / "server.log");
    ASSERT_TRUE(server.waitHealthy()) << slurp(dir / "server.log");
    std::string anon = json::parse(slurp(dir / "data" / "secrets.json"))["anon_key"];
    auto call = [&](const std::string& path, const json& body, const std::string& bearer) {
        Headers h = {{"apikey", anon}};
        if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
        return requestTo(server.port, "POST", path, h, body.dump());
    };
    auto signup = call("/auth/v1/signup", {{"email", uniqueEmail("alerts")}, {"password", "Corvane#2024a"}}, "");
    ASSERT_EQ(signup.status, 200) << signup.body;
    std::string token = signup.json()["access_token"], uid = signup.json()["user"]["id"];
    std::string org = call("/rest/v1/rpc/create_organization", {{"p_name", "Alerts"}}, token).json()["id"];
    // Opts the new user in to job_closed alerts directly in the table before the first send.
    sql("INSERT INTO public.notification_preferences(user_id, job_closed_enabled) VALUES ($1::uuid, true)", {uid});
    json alert = {{"alert", "job_closed"}, {"org_id", org}, {"subject", "Job closed"}, {"html", "<p>Done</p>"}};
    for (int i = 0; i < 2; ++i) {
        auto sent = call("/functions/v1/send-alert", alert, token);
        EXPECT_EQ(sent.status, 200) << sent.body;
    }
    // Two sends used up the allowance of 2 per hour, so the same alert from the same user is now
    // refused, with a time to retry.
    auto limited = call("/functions/v1/send-alert", alert, token);
    EXPECT_EQ(limited.status, 429) << limited.body;
    EXPECT_EQ(limited.json()["error"], "rate_limited");
    EXPECT_FALSE(limited.header("retry-after").empty());
    server.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
