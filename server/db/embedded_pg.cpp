/*
 * Runs a private PostgreSQL cluster through external programs: it finds the binaries, picks a
 * folder and a port, initializes the cluster once and drives it with pg_ctl. When the server is
 * root, the cluster commands go through runuser, because PostgreSQL refuses to run as root.
 * Watchdog polls the postmaster from its own thread, calls start() again when it is gone and
 * publishes the outcome in Health. start() and stop() exclude each other with a mutex. The first
 * start() settles the folder and the port, so url() and guardAgainstOrphaning belong after it.
 */
#include "db/embedded_pg.h"

#include "db/pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace corvane::db {

namespace fs = std::filesystem;

std::string pgBinDir() {
    std::vector<std::string> versions;
    // With an error code a missing folder gives an empty loop instead of an exception, and the
    // clearer message below is thrown.
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(e.path() / "bin" / "pg_ctl")) versions.push_back(e.path().filename().string());
    if (versions.empty()) throw std::runtime_error("PostgreSQL server binaries not found under /usr/lib/postgresql");
    // Compares numbers, since as text "9.6" would sort after "16". stoi reads the leading digits,
    // so the highest major version ends up last.
    std::sort(versions.begin(), versions.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
    return "/usr/lib/postgresql/" + versions.back() + "/bin";
}

namespace {

bool isRoot() { return ::geteuid() == 0; }

// Does nothing unless we are root: otherwise the cluster runs as our own user, who already owns
// the files.
void giveToPostgres(const std::string& path) {
    if (!isRoot()) return;
    passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root needs the 'postgres' system user");
    if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to the postgres user");
}

std::vector<std::string> asPostgres(std::vector<std::string> argv) {
    // The "--" ends runuser's own options, so flags such as -D reach the program behind it.
    if (isRoot()) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    return argv;
}

// True when the postgres user can reach `dir` (every ancestor traversable). A data folder
// under a private home (e.g. /root, mode 0700) is not, and initdb would fail there.
bool postgresCanReach(const fs::path& dir) {
    if (!isRoot()) return true;
    std::vector<std::string> argv = {"runuser", "-u", "postgres", "--", "test", "-x", dir.string()};
    return runProgram(argv, {}) == 0;
}

// Where the cluster lives: <data>/pg, or, when the postgres user cannot reach the data
// folder, a folder of its own under /var/lib named after the data folder (recorded in
// <data>/pg-location so the operator can find it).
std::string clusterDir(const fs::path& dataDir) {
    fs::path wanted = dataDir / "pg";
    fs::create_directories(dataDir);
    // Without a record this yields the default path, so a different result means the cluster was
    // moved on an earlier start. It then stays there even if the data folder has become reachable,
    // or a second, empty cluster would be created beside the real one.
    if (std::string recorded = recordedClusterDir(dataDir.string()); recorded != wanted.string()) return recorded;
    if (postgresCanReach(dataDir)) return wanted.string();
    std::ostringstream name;
    // The hash gives each data folder its own name under the shared parent. Later starts read the
    // recorded path and do not compute it again.
    name << "pg-" << std::hex << std::hash<std::string>{}(dataDir.string());
    fs::path moved = fs::path("/var/lib/corvane-server") / name.str();
    fs::create_directories(moved);
    fs::permissions("/var/lib/corvane-server", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    std::ofstream(dataDir / "pg-location") << moved.string() << "\n";
    return moved.string();
}

bool portFree(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string tail(const std::string& file, std::size_t lines = 15) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string l; std::getline(in, l);) all.push_back(l);
    std::string out;
    // With 20 lines and a limit of 15 this starts at index 5. The comparison keeps a shorter file
    // from wrapping the unsigned subtraction.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += all[i] + "\n";
    return out;
}
}  // namespace

std::string recordedClusterDir(const std::string& dataDir) {
    std::ifstream in(fs::path(dataDir) / "pg-location");
    std::string moved;
    if (std::getline(in, moved) && !moved.empty()) return moved;
    return (fs::path(dataDir) / "pg").string();
}

int freeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, which getsockname reads back after the bind.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Runs a program to its end and returns its exit code, or 128 when a signal ended it; throws when
// it cannot be spawned. `argv` must not be empty. Names without a slash, such as runuser, are
// looked up in PATH.
int runProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Comes after the open above, so that stderr follows stdout into the log instead of our
        // own stdout.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A cluster restarted while we serve must not inherit our sockets (Asio does not mark them
    // close-on-exec): it would hold the listening port and client connections open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    // A signal handled by this process can interrupt the wait; the child is still running then, so
    // wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The path is made absolute so that the cluster's place, and the hash of its name, do not change
// with the working directory.
EmbeddedPostgres::EmbeddedPostgres(std::string dataDir, std::string password, int port, bool fastUnsafe)
    : pgDir_(), dataDir_(fs::absolute(fs::path(dataDir)).string()), password_(std::move(password)), port_(port),
      fastUnsafe_(fastUnsafe) {}

EmbeddedPostgres::~EmbeddedPostgres() { stop(); }

// Serves both the first start and restarts by the Watchdog, so each step must tolerate a cluster
// that already exists.
void EmbeddedPostgres::start() {
    std::lock_guard lock(mutex_);
    const std::string bin = pgBinDir();
    if (pgDir_.empty()) pgDir_ = clusterDir(dataDir_);
    const std::string data = pgDir_ + "/data";
    const std::string run = pgDir_ + "/run";
    const std::string log = pgDir_ + "/server.log";
    fs::create_directories(run);
    // postgres must be able to reach its folders through the data folder.
    fs::permissions(fs::path(pgDir_).parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    giveToPostgres(pgDir_);
    giveToPostgres(run);
    {
        // Created by us before the ownership change, since pg_ctl, running as postgres, must be
        // able to append to it.
        std::ofstream touch(log, std::ios::app);
    }
    giveToPostgres(log);

    // initdb writes PG_VERSION, so its presence marks an initialized cluster. The password takes
    // effect only here: on later starts it must be the one the cluster was created with.
    if (!fs::exists(data + "/PG_VERSION")) {
        const std::string pwfile = pgDir_ + "/initdb.pw";
        {
            // The password goes through a file readable by its owner alone, because command-line
            // arguments show up in process listings.
            int fd = ::open(pwfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::write(fd, password_.data(), password_.size()) != ssize_t(password_.size()))
                throw std::runtime_error("cannot write " + pwfile);
            ::close(fd);
        }
        giveToPostgres(pwfile);
        std::vector<std::string> argv = {bin + "/initdb", "-D", data, "-U", "postgres", "--auth=scram-sha-256",
                                         "--pwfile=" + pwfile, "-E", "UTF8", "--locale=C.UTF-8"};
        if (fastUnsafe_) argv.push_back("--no-sync");
        int rc = runProgram(asPostgres(argv), log);
        // Removed before the result is checked, so that a failing initdb does not leave the
        // password on disk.
        fs::remove(pwfile);
        if (rc != 0) throw std::runtime_error("initdb failed:\n" + tail(log));
    }

    // A server that died without stopping its cluster leaves it running: stop it first.
    if (fs::exists(data + "/postmaster.pid"))
        runProgram(asPostgres({bin + "/pg_ctl", "-D", data, "-m", "fast", "-w", "stop"}), log);

    // Chosen once: after that port_ is not 0, and a restart comes back on the port that existing
    // URLs name.
    if (port_ == 0) {
        std::ifstream in(pgDir_ + "/port");
        int previous = 0;
        if (in >> previous && previous > 0 && portFree(previous))
            port_ = previous;  // keep DATABASE_URL stable across restarts when possible
        else
            port_ = freeTcpPort();
    }
    std::string options = "-p " + std::to_string(port_) + " -k '" + run + "' -c listen_addresses=127.0.0.1" +
                          " -c max_connections=200";
    if (fastUnsafe_) options += " -c fsync=off -c full_page_writes=off";
    // With -w pg_ctl waits up to 60 seconds for the server to be ready, so connections can be
    // opened once this returns 0.
    int rc = runProgram(asPostgres({bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start"}),
                        pgDir_ + "/pg_ctl.log");
    if (rc != 0) throw std::runtime_error("PostgreSQL did not start:\n" + tail(log));
    running_ = true;
    std::ofstream(pgDir_ + "/port") << port_ << "\n";
}

void EmbeddedPostgres::stop() {
    std::lock_guard lock(mutex_);
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!running_) return;
    running_ = false;
    try {
        runProgram(asPostgres({pgBinDir() + "/pg_ctl", "-D", pgDir_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"}),
                   pgDir_ + "/server.log");
    } catch (...) {
    }
}

bool EmbeddedPostgres::alive() const {
    std::ifstream in(pgDir_ + "/data/postmaster.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    // Signal 0 only tests for existence. EPERM means the process exists but belongs to another
    // user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    // A dead postmaster not yet reaped still answers kill(); its state says so.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The line looks like "812 (postgres) S 1 ...". The name may itself contain parentheses, so
    // the last one is sought, and the state letter stands two characters after it. Without a
    // readable line the process counts as alive.
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// The thread and the probe keep using `pg` and `health`, so both must outlive this object.
Watchdog::Watchdog(EmbeddedPostgres& pg, Pool& pool, Health& health) : pg_(pg), pool_(pool), health_(health) {
    // The probe can only lower `up` and wake run() before its half second is over. Raising it is
    // left to run(), so a cluster still being started counts as down.
    health_.probe = [this] {
        if (!pg_.alive()) {
            health_.up = false;
            wake_.notify_one();
        }
        return health_.up.load();
    };
    thread_ = std::thread([this] { run(); });
}

// Must run before the cluster is stopped for good, or run() would find it gone and start it again.
Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // The probe captures `this`, so it must not stay behind in `health_`.
    health_.probe = nullptr;
}

void Watchdog::run() {
    int backoff = 1;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(500));
        if (stopping_) break;
        if (pg_.alive()) {
            health_.up = true;
            continue;
        }
        health_.up = false;
        health_.retryAfterSeconds = backoff;
        // Starting can take a minute or more. Holding the mutex that long would keep the
        // destructor from setting stopping_.
        lock.unlock();
        std::cerr << "embedded PostgreSQL is not running; starting it again\n";
        bool started = false;
        try {
            pg_.start();
            // Idle connections were made to the server that is gone.
            pool_.discardIdle();
            started = true;
        } catch (const std::exception& e) {
            std::string why = e.what();
            // Only the first line is printed, as the message may carry the tail of the server log
            // after it.
            std::cerr << "embedded PostgreSQL did not start (next try in " << backoff << " s): "
                      << why.substr(0, why.find('\n')) << "\n";
        }
        lock.lock();
        if (started) {
            health_.up = true;
            backoff = 1;
            std::cerr << "embedded PostgreSQL is back\n";
        } else {
            // The predicate ignores wake-ups from the probe, so frequent requests cannot shorten
            // the pause; only stopping does. The pauses grow 1, 2, 4, 8, 16 and then stay at 30
            // seconds.
            wake_.wait_for(lock, std::chrono::seconds(backoff), [&] { return stopping_; });
            backoff = std::min(backoff * 2, 30);
            health_.retryAfterSeconds = backoff;
        }
    }
}

// Leaves a shell waiting on a pipe that stops the cluster once this process is gone. Call it after
// start(), which sets pgDir_. Failure is only reported, and the server runs on without the guard.
void guardAgainstOrphaning(const EmbeddedPostgres& pg) {
    int fds[2];
    // Close-on-exec keeps the write end out of other children; a copy there would hold the pipe
    // open after our end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::cerr << "cannot guard the embedded PostgreSQL against a crash of this process\n";
        return;
    }
    std::vector<std::string> stop =
        asPostgres({pgBinDir() + "/pg_ctl", "-D", pg.pgDir_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"});
    // `read` returns when the pipe closes: when this process is gone, however it ended.
    std::vector<std::string> argv = {"/bin/sh", "-c", "read _; exec \"$@\" >/dev/null 2>&1", "corvane-pg-guard"};
    // The name before these arguments becomes $0 of the shell, so "$@" is exactly the stop
    // command, with no quoting needed.
    argv.insert(argv.end(), stop.begin(), stop.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // Closes the child's copies of both pipe ends; with its own write end open, `read` would never
    // see the end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: a Ctrl-C meant for the server does not end the guard first.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        std::cerr << "cannot guard the embedded PostgreSQL against a crash of this process\n";
    }
    // fds[1] stays open (close-on-exec) until this process ends.
}

std::string EmbeddedPostgres::url() const {
    // The password is inserted as it is, so it must not contain characters with a meaning in URLs,
    // such as '@' or '/'.
    return "postgresql://postgres:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

}  // namespace corvane::db
