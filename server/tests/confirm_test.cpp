// Sign-up with e-mail confirmation on: a second corvane-server with --enable-confirmations on
// the stack's database.
#include "core/util.h"
#include "db/embedded_pg.h"
#include "stack_client.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <regex>
#include <thread>

// POSIX leaves it to the program to declare environ. Both spawned servers' settings travel as
// arguments, while the child's environment is this process's own.
extern char** environ;

using namespace stacktest;
using nlohmann::json;

// One child server serves the whole suite: it starts before the first test and ends after the
// last, so the state is static and tests share its port and key.
class Confirmations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps the data folders of two simultaneous test runs apart.
        dir_ = std::filesystem::temp_directory_path() / ("corvane-confirm-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        port_ = corvane::db::freeTcpPort();
        std::vector<std::string> args = {CORVANE_SERVER_BINARY, "--data", dir_.string(), "--port", std::to_string(port_),
                                         "--database-url", env().databaseUrl, "--enable-confirmations", "--quiet",
                                         "--email-interval", "0", "--workers", "2"};
        // posix_spawn takes a null-terminated array of mutable char pointers. They point into the
        // strings of args, so args must stay unchanged until the spawn has returned.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // A refused connection makes requestTo throw, which counts as not ready. No capture is
        // needed because port_ is static.
        auto healthy = [] {
            try {
                return requestTo(port_, "GET", "/health").status == 200;
            } catch (const std::exception&) {
                return false;  // not listening yet
            }
        };
        // Polls up to 300 times with pauses of 100 ms, so about 30 seconds of waiting, and stops
        // at the first 200.
        for (int i = 0; i < 300 && !healthy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(healthy()) << "second server did not start";
        // Read after the health check because the server, not the test, puts secrets.json into the
        // data folder.
        std::ifstream in(dir_ / "secrets.json");
        std::stringstream ss;
        ss << in.rdbuf();
        anon_ = json::parse(ss.str())["anon_key"];
    }
    static void TearDownTestSuite() {
        // kill with pid 0 would signal the test's own process group, so a server that was not
        // started must be skipped.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure it has stopped writing before its folder is
            // removed.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static Response call(const std::string& method, const std::string& target, const std::string& body = {}) {
        return requestTo(port_, method, target,
                         {{"apikey", anon_}, {"X-Supabase-Api-Version", "2024-01-01"}}, body);
    }

    static inline std::filesystem::path dir_;
    static inline int port_ = 0;
    static inline pid_t pid_ = 0;
    static inline std::string anon_;
};

TEST_F(Confirmations, SignUpNeedsTheMailedLink) {
    // Lower-cased up front because the answer and the outbox recipient are compared with it by
    // exact match.
    std::string email = corvane::toLower(uniqueEmail("confirm"));
    std::string creds = json{{"email", email}, {"password", "Corvane#2024a"}}.dump();
    auto signup = call("POST", "/auth/v1/signup", creds);
    ASSERT_EQ(signup.status, 200) << signup.body;
    auto user = signup.json();
    EXPECT_FALSE(user.contains("access_token"));  // a bare user: no session yet
    EXPECT_EQ(user["email"], email);
    EXPECT_TRUE(user.contains("confirmation_sent_at"));
    EXPECT_FALSE(user.contains("email_confirmed_at"));

    // The password is right, so the missing confirmation is what refuses this sign-in; the same
    // credentials succeed once the link has been opened.
    auto early = call("POST", "/auth/v1/token?grant_type=password", creds);
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.json()["code"], "email_not_confirmed");
    EXPECT_EQ(early.json()["message"], "Email not confirmed");

    auto rows = sql("SELECT body FROM corvane_auth.mail_outbox WHERE recipient = $1 ORDER BY id DESC LIMIT 1", {email});
    ASSERT_EQ(rows.size(), 1u);
    std::smatch m;
    std::regex re("(/auth/v1/verify\\?token=[^\\s]+)");
    ASSERT_TRUE(std::regex_search(rows[0][0], m, re)) << rows[0][0];
    EXPECT_NE(m[1].str().find("type=signup"), std::string::npos);
    // Sent without an API key, as a browser opening the mailed link would do.
    auto verify = requestTo(port_, "GET", m[1].str());
    ASSERT_EQ(verify.status, 303) << verify.body;
    EXPECT_NE(verify.header("location").find("#access_token="), std::string::npos);
    EXPECT_NE(verify.header("location").find("type=signup"), std::string::npos);

    EXPECT_EQ(call("POST", "/auth/v1/token?grant_type=password", creds).status, 200);

    // Signing up again with a confirmed address reveals nothing: a user-shaped answer, no identity.
    auto again = call("POST", "/auth/v1/signup", creds);
    ASSERT_EQ(again.status, 200);
    EXPECT_NE(again.json()["id"], user["id"]);
    EXPECT_EQ(again.json()["identities"], json::array());
}

// Start-up stops at a failing migration, naming the file and the database error, and records
// nothing for it.
TEST(Migrations, AFailingFileStopsStartUp) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("corvane-migrate-" + std::to_string(::getpid()));
    fs::create_directories(dir / "migrations");
    // The table is created before the division fails, so its absence later shows that the whole
    // file was rolled back. The temporary stream closes at the end of the statement, which puts
    // the file on disk before the server starts.
    std::ofstream(dir / "migrations" / "29990101000000_broken.sql") << "create table public.never_made(id int);\n"
                                                                        "select 1 / 0;\n";
    std::string log = (dir / "server.log").string();
    std::vector<std::string> args = {CORVANE_SERVER_BINARY, "--data", (dir / "data").string(), "--port",
                                     std::to_string(corvane::db::freeTcpPort()), "--database-url", env().databaseUrl,
                                     "--migrations-dir", (dir / "migrations").string(), "--quiet"};
    const pid_t pid = spawnLogged(args, log);
    ASSERT_GT(pid, 0);
    // No signal is sent here: the wait returns when the server gives up by itself.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED rules out death by a signal, so a crash does not pass for an orderly refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("29990101000000_broken.sql"), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find("division by zero"), std::string::npos) << ss.str();
    EXPECT_EQ(sql("SELECT count(*) FROM supabase_migrations.schema_migrations WHERE version = '29990101000000'")[0][0], "0");
    // to_regclass gives NULL for a missing table instead of raising an error, and the boolean
    // arrives as the text "t".
    EXPECT_EQ(sql("SELECT to_regclass('public.never_made') IS NULL")[0][0], "t");
    fs::remove_all(dir);
}
