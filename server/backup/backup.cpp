/*
 * Saves a data folder as one tar archive and rebuilds a folder from it. runBackup finds or starts
 * the database, lets pg_dump read it under an exported snapshot, then streams the dump, the roles
 * and the files into the tar, noting size and hash of each; the manifest goes in after them
 * because it describes them. runRestore reads the archive twice, first to compare it with its
 * manifest and then to write files, and afterwards starts a new cluster, creates the roles, loads
 * the dump and compares row counts. File locks keep servers and other backups away meanwhile, and
 * destructors release descriptors and half-made files when a Refusal ends the work.
 */
#include "backup/backup.h"

#include "backup/archive.h"
#include "core/folder_lock.h"
#include "core/secrets.h"
#include "db/embedded_pg.h"
#include "db/pool.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

extern char** environ;

namespace corvane::backup {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// These names tie runBackup to runRestore: an archive already written can only be restored while
// they stay as they are.
constexpr const char* kDump = "db.dump";
constexpr const char* kRoles = "roles.sql";
constexpr const char* kManifest = "manifest.json";
constexpr const char* kManifestSum = "manifest.sha256";
// The prefix keeps files of the data folder apart from the fixed members: a file there called
// manifest.json is stored as data/manifest.json and cannot be taken for the manifest.
constexpr const char* kDataPrefix = "data/";

// Reads errno at the moment of the call, so nothing that may change errno can come before it;
// where a clean-up call does, the caller saves errno first.
std::string errnoText() { return std::strerror(errno); }

// Sole owner of a descriptor, with -1 for none. Declaring the move operations removes the copy
// ones, so two objects cannot close the same number.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    // Swapping hands the old descriptor to the source; in `serverLock = Fd(...)` that is a
    // temporary, which closes it at the end of the statement.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// An unnamed file in `dir`: it disappears however we end, unless linked in on purpose.
Fd unnamedFile(const fs::path& dir, bool* named = nullptr, std::string* tempName = nullptr) {
    // Opened for reading too, because the contents are read back later through the same
    // descriptor.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (named) *named = false;
    if (fd >= 0) return Fd(fd);
    int err = errno;
    // Only these three errors can mean that O_TMPFILE itself is not supported here. Another one,
    // such as a missing permission, is reported at once.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
        throw Refusal("cannot write in " + dir.string() + ": " + std::strerror(err));
    // Filesystems without O_TMPFILE: a hidden name, removed on every way out we control.
    std::string pattern = (dir / ".corvane-backup-XXXXXX.part").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw Refusal("cannot write in " + dir.string() + ": " + errnoText());
    if (tempName) {
        *tempName = pattern;
        if (named) *named = true;
    } else {
        ::unlink(pattern.c_str());
    }
    return Fd(fd);
}

std::uint64_t sizeOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("fstat: " + errnoText());
    return std::uint64_t(st.st_size);
}

// Starts from the beginning wherever the offset stands, which matters because the writer, a child
// process included, has left it at the end.
std::string readAll(int fd) {
    ::lseek(fd, 0, SEEK_SET);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
}

// Returns the last line that holds text, not the first: trailing newlines and spaces are cut, then
// what follows the last remaining newline is kept. "warning\nerror: no such role\n" gives "error:
// no such role".
std::string firstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Runs a PostgreSQL client program (no shell) with the password in its environment only.
void runClient(const std::vector<std::string>& argv, int in, int out, const std::string& password,
               const std::string& what) {
    // Collects what the program prints as errors; read back only if it fails, to put its last line
    // into the Refusal.
    Fd err = unnamedFile(fs::temp_directory_path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Without an `out` the program's normal output joins its errors in the same file, so it does
    // not reach our own standard output.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, err.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    // Runs after the dup2 actions, so descriptors 0 to 2 are set up by then and the rest, locks
    // and archive included, stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> env;
    // An inherited PGPASSWORD is dropped before ours is added, since with two entries of one name
    // it is not certain which the child would use. The 11 characters compared include the equals
    // sign, so PGPASSWORDX=1 would be kept.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PGPASSWORD=", 11) != 0) env.emplace_back(*e);
    env.push_back("PGPASSWORD=" + password);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn wants writable char pointers, so they point into this copy and into `env`;
    // neither vector may change once the pointers are taken.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) and not
    // errnoText().
    if (rc != 0) throw Refusal("cannot run " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left behind and
    // `status` from being read before it is set.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal has no exit code, so WIFEXITED is tested first and that case
    // counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Refusal(what + " failed: " + firstLine(readAll(err.fd)));
}

// Closes the connection at the end of its scope; both callers rely on this to be disconnected
// before they stop the cluster.
struct Conn {
    PGconn* c;
    explicit Conn(const std::string& url) : c(db::connect(url)) {}
    ~Conn() { PQfinish(c); }
};

// Where the database is reached. The defaults describe the embedded cluster, so for that one only
// port and password are filled in.
struct Target {
    std::string host = "127.0.0.1";
    std::string port;
    std::string user = "postgres";
    std::string password;
    std::string dbname = "postgres";
    std::string url() const {
        return "postgresql://" + user + ":" + password + "@" + host + ":" + port + "/" + dbname;
    }
    // Connection options for the client programs. The password is left out because command lines
    // can be seen in the process list; runClient passes it in the environment.
    std::vector<std::string> args() const { return {"-h", host, "-p", port, "-U", user, "-d", dbname}; }
};

// Host, port, user and password of a postgresql:// address (what libpq parses).
Target parseUrl(const std::string& url) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(url.c_str(), &err);
    if (!opts) {
        // libpq leaves the message null when it runs out of memory, so that case gets a text of
        // its own.
        std::string why = err ? err : "unreadable";
        PQfreemem(err);
        throw Refusal("the database address is not valid: " + firstLine(why));
    }
    Target t;
    for (auto* o = opts; o->keyword; ++o) {
        // libpq lists every option it knows and sets a value only for those the address names;
        // skipping the others keeps the defaults of Target.
        if (!o->val) continue;
        std::string k = o->keyword;
        if (k == "host") t.host = o->val;
        if (k == "port") t.port = o->val;
        if (k == "user") t.user = o->val;
        if (k == "password") t.password = o->val;
        if (k == "dbname") t.dbname = o->val;
    }
    // The values were copied into strings above, so the list can go before `t` is used.
    PQconninfoFree(opts);
    if (t.port.empty()) t.port = "5432";
    return t;
}

// Every table outside the system schemas, "schema.table", in name order.
std::vector<std::string> listTables(PGconn* c) {
    auto r = db::exec(c,
                      "SELECT schemaname || '.' || tablename FROM pg_tables "
                      "WHERE schemaname NOT IN ('pg_catalog', 'information_schema') ORDER BY 1");
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
}

// Exact counts, by a full count(*) of each table. runBackup calls it inside the snapshot
// transaction to fill the manifest, and runRestore calls it after the load to compare.
std::map<std::string, long long> countRows(PGconn* c) {
    std::map<std::string, long long> counts;
    for (auto& t : listTables(c)) {
        // The name is divided at its first dot, so public.a.b means table a.b in schema public.
        // Both parts are quoted separately, which keeps capitals and odd characters intact;
        // quoting the whole would make it one identifier.
        auto dot = t.find('.');
        auto quote = [&](const std::string& s) {
            char* q = PQescapeIdentifier(c, s.c_str(), s.size());
            std::string out = q;
            PQfreemem(q);
            return out;
        };
        auto r = db::exec(c, "SELECT count(*) FROM " + quote(t.substr(0, dot)) + "." + quote(t.substr(dot + 1)));
        counts[t] = std::stoll(r.text(0, 0));
    }
    return counts;
}

std::string schemaVersion(PGconn* c) {
    auto r = db::exec(c,
                      "SELECT CASE WHEN to_regclass('supabase_migrations.schema_migrations') IS NULL THEN '' "
                      "ELSE (SELECT coalesce(max(version), '') FROM supabase_migrations.schema_migrations) END");
    return r.text(0, 0);
}

// Files of the data folder that belong in a backup: everything but the database cluster (it
// is dumped), locks, and uploads still being written.
std::vector<fs::path> dataFiles(const fs::path& dataDir) {
    // Returns paths relative to the data folder, which become member names after the data/ prefix.
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dataDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::path rel = fs::relative(it->path(), dataDir);
        std::string first = rel.begin()->string();
        // The cluster folder is left out only at the top level, while a folder named .tmp is left
        // out at any depth. Without disable_recursion_pending the walk would still go into it.
        if (it->is_directory() && (rel == "pg" || it->path().filename() == ".tmp")) {
            it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        if (rel == "server.lock" || rel == "backup.lock" || rel == "pg-location") continue;
        out.push_back(rel);
    }
    // A failed increment turns the iterator into the end iterator, so the loop ends as if all had
    // been read. This check tells the two apart and stops an incomplete backup.
    if (ec) throw Refusal("cannot read " + dataDir.string() + ": " + ec.message());
    // Directory order is unspecified; sorting gives the members a stable order.
    std::sort(out.begin(), out.end());
    return out;
}

// Local time with the largest unit first, such as 20240131-235959, so that sorting names by text
// also sorts them by this time. keepNewest depends on that.
std::string stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Makes a rename in `dir` durable: syncing the file alone does not cover its directory entry. It
// is a best effort, and a folder that cannot be opened is passed over.
void syncDir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Deletes the oldest archives by name order, not by modification time. Any .tar file with this
// prefix counts, one named by hand included; the staged files begin with a dot and do not match.
void keepNewest(const fs::path& dir, int keep) {
    std::vector<fs::path> dated;
    for (auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.rfind("corvane-backup-", 0) == 0 && e.path().extension() == ".tar")
            dated.push_back(e.path());
    }
    std::sort(dated.begin(), dated.end());
    // With 5 archives and keep 3, i = 0 and 1 satisfy i + 3 < 5, so the two oldest go. Adding on
    // the left avoids the unsigned wrap that size - keep would give when there are fewer files
    // than keep.
    for (std::size_t i = 0; i + std::size_t(keep) < dated.size(); ++i) fs::remove(dated[i]);
}

// Takes the part of each .sql name before the first underscore and returns the greatest as text:
// 20240215_init.sql gives 20240215. A folder that cannot be read gives an empty result, and
// runRestore then refuses a backup that names a schema version.
std::string highestMigration(const std::string& dir) {
    std::string best;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".sql") best = std::max(best, e.path().stem().string().substr(0, e.path().stem().string().find('_')));
    return best;
}

// Tells whether a member path stays below the folder it is joined to. A leading slash must be
// refused because joining an absolute path with operator/ discards the left side: dataDir /
// "/etc/x" is /etc/x.
bool safeMemberPath(const std::string& rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (auto& part : fs::path(rel))
        if (part == ".." || part == ".") return false;
    return true;
}

}  // namespace

std::string runBackup(const BackupOptions& o) {
    const fs::path dataDir = fs::absolute(o.dataDir).lexically_normal();
    if (!fs::exists(dataDir / "secrets.json"))
        throw Refusal(dataDir.string() + " is not a corvane-server data folder (no secrets.json)");
    if (o.out.empty()) throw Refusal("say where the backup goes: --out FILE or --out FOLDER");

    fs::path out = fs::absolute(o.out).lexically_normal();
    // Only a folder that exists counts as one; another path is taken as the file's own name, and
    // its parent must exist.
    bool intoFolder = fs::is_directory(out);
    if (intoFolder) out /= "corvane-backup-" + stamp() + ".tar";
    const fs::path outDir = out.parent_path();
    if (!fs::is_directory(outDir)) throw Refusal("cannot write " + out.string() + ": no folder " + outDir.string());
    if (out.string().rfind(dataDir.string() + "/", 0) == 0)
        throw Refusal("the backup cannot go inside the data folder it saves (" + dataDir.string() + ")");

    std::string holder;
    // Held until the function returns, so two backups of one data folder cannot overlap.
    Fd backupLock(tryLockFile((dataDir / "backup.lock").string(), &holder));
    if (backupLock.fd < 0)
        throw Refusal("a backup of " + dataDir.string() + " is already running" +
                      (holder.empty() ? std::string() : " (pid " + holder + ")"));

    bool named = false;
    std::string tempName;
    // Created in the target folder itself because linking and renaming work only within one
    // filesystem.
    Fd archive = unnamedFile(outDir, &named, &tempName);
    struct RemoveTemp {
        const bool& named;
        const std::string& name;
        bool keep = false;
        ~RemoveTemp() {
            if (named && !keep) ::unlink(name.c_str());
        }
    } removeTemp{named, tempName};

    Secrets secrets = loadSecrets(dataDir.string());
    // The database: the running server's cluster, a cluster of our own while no server runs
    // (holding the folder's lock so none starts meanwhile), or the server's external one.
    std::unique_ptr<db::EmbeddedPostgres> own;
    Fd serverLock;
    Target target;
    if (!o.databaseUrl.empty()) {
        target = parseUrl(o.databaseUrl);
    } else if (lockHeld((dataDir / "server.lock").string())) {
        // A running server's cluster has its port in this file. If there is no usable number, the
        // server works on an external database whose address only the caller can give.
        std::ifstream in(fs::path(db::recordedClusterDir(dataDir.string())) / "port");
        int port = 0;
        if (!(in >> port) || port <= 0)
            throw Refusal("the server of " + dataDir.string() +
                          " runs no embedded database: pass its --database-url to back it up");
        target.port = std::to_string(port);
        target.password = secrets.dbPassword;
    } else {
        // The server may have started since lockHeld was asked, so failing to get the lock is
        // still possible here. Once taken, it stays held while the data files are copied as well.
        serverLock = Fd(tryLockFile((dataDir / "server.lock").string()));
        if (serverLock.fd < 0) throw Refusal("a corvane-server is starting on " + dataDir.string() + ": try again");
        own = std::make_unique<db::EmbeddedPostgres>(dataDir.string(), secrets.dbPassword, 0, false);
        own->start();
        // The cluster was given port 0, so the real port is known only after the start.
        target.port = std::to_string(own->port());
        target.password = secrets.dbPassword;
    }

    const std::string bin = db::pgBinDir();
    json manifest = {{"format", kFormat}, {"created_at", stamp()}, {"members", json::object()}};
    // The dump is written to a file first because a tar header states the size before the content.
    Fd dump = unnamedFile(outDir);
    Fd roles = unnamedFile(outDir);
    try {
        // One snapshot for the counts and the dump: the manifest says exactly what it holds.
        Conn conn(target.url());
        // Under REPEATABLE READ the queries of this transaction see one state, fixed by the first
        // of them; the default level would let each count see newer rows.
        db::execScript(conn.c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        std::string snapshot = db::exec(conn.c, "SELECT pg_export_snapshot()").text(0, 0);
        manifest["tables"] = countRows(conn.c);
        manifest["schema_version"] = schemaVersion(conn.c);
        // -Fc writes the custom format that pg_restore reads. --snapshot makes pg_dump see exactly
        // the state that was counted above.
        std::vector<std::string> dumpArgs = {bin + "/pg_dump", "-Fc", "--snapshot=" + snapshot};
        auto a = target.args();
        dumpArgs.insert(dumpArgs.end(), a.begin(), a.end());
        runClient(dumpArgs, -1, dump.fd, target.password, "pg_dump");
        // An exported snapshot can be imported only while the exporting transaction is open, so
        // the commit must wait until pg_dump has finished.
        db::execScript(conn.c, "COMMIT");
        // Dumps don't contain roles, since these belong to the whole cluster. --no-role-passwords
        // keeps their password hashes out of the archive.
        std::vector<std::string> rolesArgs = {bin + "/pg_dumpall", "--roles-only", "--no-role-passwords",
                                              "-h", target.host, "-p", target.port, "-U", target.user};
        runClient(rolesArgs, -1, roles.fd, target.password, "pg_dumpall");
    } catch (const db::DbError& e) {
        throw Refusal(std::string("cannot read the database: ") + firstLine(e.what()));
    }
    if (own) {
        // The connection was closed with the try block, and the database is not needed any more.
        // The server lock stays, so the files are still copied with no server running.
        own->stop();
        own.reset();
    }

    std::size_t files = 0;
    try {
        TarWriter tar(archive.fd);
        // Measures, copies and records one member in a single step, so the manifest's hash is that
        // of the bytes that went into the tar. The size is taken once and used for both the header
        // and the manifest.
        auto add = [&](const std::string& name, int fd) {
            ::lseek(fd, 0, SEEK_SET);
            std::uint64_t size = sizeOf(fd);
            manifest["members"][name] = {{"size", size}, {"sha256", tar.addFile(name, fd, size)}};
        };
        add(kDump, dump.fd);
        add(kRoles, roles.fd);
        // Listed only after the dump, so a file added while the dump ran is saved too.
        for (auto& rel : dataFiles(dataDir)) {
            Fd f(::open((dataDir / rel).c_str(), O_RDONLY | O_CLOEXEC));
            if (f.fd < 0) {
                if (errno == ENOENT) continue;  // removed since it was listed (a deleted picture)
                throw Refusal("cannot read " + (dataDir / rel).string() + ": " + errnoText());
            }
            add(kDataPrefix + rel.string(), f.fd);
            ++files;
        }
        // This exact text is both stored and hashed, final newline included. runRestore hashes the
        // raw bytes, so formatting it a second time in another way would break the check.
        std::string text = manifest.dump(2) + "\n";
        tar.addBytes(kManifest, text);
        tar.addBytes(kManifestSum, sha256Hex(text) + "\n");
        tar.finish();
        // Must come before the rename; otherwise a crash could leave the final name on an archive
        // whose content never reached the disk.
        if (::fsync(archive.fd) != 0) throw std::runtime_error(errnoText());
    } catch (const Refusal&) {
        // Refusal is itself a std::exception and would get a second, misleading "cannot write" in
        // front if the next handler caught it.
        throw;
    } catch (const std::exception& e) {
        throw Refusal("cannot write " + out.string() + ": " + e.what());
    }

    // Only a complete archive gets a name, and it gets it in one step.
    std::string staged = named ? tempName : (outDir / (".corvane-backup-" + std::to_string(::getpid()) + ".part")).string();
    // linkat cannot replace an existing file, whereas rename does so in one step. The unnamed file
    // is therefore linked under a hidden name first and then renamed to `out`.
    if (!named) {
        ::unlink(staged.c_str());
        // A file without a name is linked through its /proc entry; AT_SYMLINK_FOLLOW makes linkat
        // use the file behind that link and not the link itself.
        std::string self = "/proc/self/fd/" + std::to_string(archive.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) != 0)
            throw Refusal("cannot write " + out.string() + ": " + errnoText());
    }
    if (::rename(staged.c_str(), out.c_str()) != 0) {
        // Saved because the unlink that follows may overwrite errno.
        int err = errno;
        ::unlink(staged.c_str());
        throw Refusal("cannot write " + out.string() + ": " + std::strerror(err));
    }
    removeTemp.keep = true;
    syncDir(outDir);
    // Runs only once the new archive is in place, so a failed backup deletes no older one. The new
    // archive counts too: keep 1 leaves a single one.
    if (intoFolder && o.keep > 0) keepNewest(outDir, o.keep);

    long long rows = 0;
    for (auto& [t, n] : manifest["tables"].items()) rows += n.get<long long>();
    std::cout << "backup written to " << out.string() << " (" << manifest["tables"].size() << " tables, " << rows
              << " rows, " << files << " files)\n";
    return out.string();
}

void runRestore(const RestoreOptions& o) {
    const fs::path dataDir = fs::absolute(o.dataDir).lexically_normal();
    const std::string file = o.archive;
    if (file.empty()) throw Refusal("name the backup to restore: corvane-server restore --data NEWDIR FILE");
    std::string holder;
    if (lockHeld((dataDir / "server.lock").string(), &holder))
        throw Refusal(dataDir.string() + " is the data folder of a running corvane-server" +
                      (holder.empty() ? std::string() : " (pid " + holder + ")"));
    if (fs::exists(dataDir) && (!fs::is_directory(dataDir) || !fs::is_empty(dataDir)))
        throw Refusal(dataDir.string() + " is not empty: restore into a new or empty folder");

    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) throw Refusal("cannot read " + file + ": " + errnoText());

    // First pass: the whole archive checked against its manifest before anything is written.
    std::map<std::string, std::pair<std::uint64_t, std::string>> seen;
    std::string manifestText, manifestSum;
    auto damaged = [&](const std::string& why) { return Refusal(file + " is damaged: " + why); };
    try {
        readTar(
            in.fd,
            [&](const Member& m) -> std::function<void(const char*, std::size_t)> {
                if (m.name == kManifest) return [&](const char* d, std::size_t n) { manifestText.append(d, n); };
                if (m.name == kManifestSum) return [&](const char* d, std::size_t n) { manifestSum.append(d, n); };
                // No sink is needed for the others: their content is dropped, but size and hash
                // still arrive in the callback below.
                return {};
            },
            [&](const Member& m, const std::string& sha) {
                // Tar allows a name to occur twice. The manifest has only one entry for it, so a
                // repeated member is refused and not silently resolved.
                if (!seen.emplace(m.name, std::make_pair(m.size, sha)).second)
                    throw damaged(m.name + " is in it twice");
            });
    } catch (const ArchiveError& e) {
        throw Refusal(file + (e.truncated ? " is truncated" : " is damaged: " + std::string(e.what())) +
                      " (not a complete corvane-server backup)");
    }
    if (!seen.count(kManifest) || !seen.count(kManifestSum))
        throw Refusal(file + " is not a corvane-server backup (no manifest)");
    while (!manifestSum.empty() && manifestSum.back() == '\n') manifestSum.pop_back();
    // Comes before the parse, so that the JSON below is the text runBackup wrote.
    if (sha256Hex(manifestText) != manifestSum) throw damaged("the manifest does not match its checksum");
    // With exceptions turned off, a syntax error gives a discarded value, which the next test
    // turns into a plain refusal.
    json manifest = json::parse(manifestText, nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("format") || !manifest["format"].is_number_integer() ||
        !manifest.contains("members") || !manifest["members"].is_object())
        throw damaged("the manifest is unreadable");
    int format = manifest["format"].get<int>();
    if (format > kFormat)
        throw Refusal(file + " was made by a newer corvane-server (backup format " + std::to_string(format) +
                      "; this one reads up to " + std::to_string(kFormat) + ")");
    std::string schema = manifest.value("schema_version", "");
    std::string known = highestMigration(o.migrationsDir);
    // Compared as text, character by character, which matches number order when both have the same
    // length: 20240301 is greater than 20240215 at the sixth character, so that backup is refused
    // by a server that knows up to 20240215.
    if (!schema.empty() && schema > known)
        throw Refusal(file + " holds a database of a newer corvane-server (migration " + schema +
                      "; this one knows up to " + known + ")");
    const json& members = manifest["members"];
    // This loop finds members that are missing or altered, and the one after it finds members the
    // manifest doesn't list. Together they require the archive and the manifest to name the same
    // set.
    for (auto& [name, info] : members.items()) {
        auto it = seen.find(name);
        if (it == seen.end()) throw damaged(name + " is missing");
        if (it->second.first != info.value("size", std::uint64_t(0)) || it->second.second != info.value("sha256", ""))
            throw damaged(name + " does not match its checksum");
        // Tested without the prefix, since this is what gets joined to the data folder: data/../x
        // is refused for its "../x".
        if (name.rfind(kDataPrefix, 0) == 0 && !safeMemberPath(name.substr(std::strlen(kDataPrefix))))
            throw damaged("it names a file outside the data folder (" + name + ")");
    }
    for (auto& [name, info] : seen)
        if (name != kManifest && name != kManifestSum && !members.contains(name))
            throw damaged(name + " is not in the manifest");
    if (!members.contains(kDump)) throw damaged("it holds no database");

    // Second pass: files into the new folder, the dumps into unnamed files; on any failure
    // the folder is left as empty as it was found.
    bool created = !fs::exists(dataDir);
    fs::create_directories(dataDir);
    struct Cleanup {
        fs::path dir;
        bool created;
        bool done = false;
        // Runs after the objects declared below it are destroyed, the cluster and the lock among
        // them, so their files are no longer held by this function when they are deleted.
        ~Cleanup() {
            if (done) return;
            std::error_code ec;
            if (created) {
                fs::remove_all(dir, ec);
            } else {
                for (auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
            }
        }
    } cleanup{dataDir, created};
    // The earlier lockHeld was only a look; this takes the lock and holds it to the end, so no
    // server starts on a half-restored folder.
    Fd lock(tryLockFile((dataDir / "server.lock").string(), &holder));
    if (lock.fd < 0) throw Refusal("a corvane-server started on " + dataDir.string() + " meanwhile");

    Fd dump = unnamedFile(dataDir), roles = unnamedFile(dataDir);
    // Owns the file being written. The sink holds only the number, so the owner has to live out
    // here until the member's `done` closes it.
    std::optional<Fd> current;
    // Makes a sink that writes the whole block even when write() takes less: if 4096 of 10000
    // bytes go out, d moves on by 4096 and n becomes 5904. The number is captured by value because
    // the parameter is gone when the sink runs.
    auto writeTo = [](int fd) {
        return [fd](const char* d, std::size_t n) {
            while (n > 0) {
                ssize_t w = ::write(fd, d, n);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) throw Refusal(std::string("cannot write the restored files: ") + std::strerror(errno));
                d += w;
                n -= std::size_t(w);
            }
        };
    };
    // The second pass uses the same open descriptor, so replacing the file under its name in
    // between has no effect. A pipe cannot be rewound and is refused here.
    if (::lseek(in.fd, 0, SEEK_SET) != 0) throw Refusal("cannot read " + file + ": " + errnoText());
    try {
        readTar(
            in.fd,
            [&](const Member& m) -> std::function<void(const char*, std::size_t)> {
                if (m.name == kDump) return writeTo(dump.fd);
                if (m.name == kRoles) return writeTo(roles.fd);
                if (m.name.rfind(kDataPrefix, 0) != 0) return {};
                fs::path target = dataDir / m.name.substr(std::strlen(kDataPrefix));
                fs::create_directories(target.parent_path());
                // O_EXCL refuses a path that already exists, so a member cannot overwrite
                // something written earlier. Files get mode 0600 whatever the archive says.
                current.emplace(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
                if (current->fd < 0) throw Refusal("cannot write " + target.string() + ": " + errnoText());
                return writeTo(current->fd);
            },
            [&](const Member& m, const std::string& sha) {
                current.reset();
                // The checks were made on the first reading. Comparing the hashes again shows
                // whether these are still the same bytes.
                if (seen.at(m.name).second != sha) throw damaged(m.name + " changed while it was restored");
            });
    } catch (const ArchiveError& e) {
        throw Refusal(file + " changed while it was restored: " + e.what());
    }

    // Must follow the second pass, which brings the backup's own secrets into the folder; the new
    // cluster is then set up with the password from them.
    Secrets secrets = loadSecrets(dataDir.string());
    db::EmbeddedPostgres pg(dataDir.string(), secrets.dbPassword, 0, false);
    pg.start();
    Target target;
    target.port = std::to_string(pg.port());
    target.password = secrets.dbPassword;
    try {
        {
            Conn conn(target.url());
            // The roles the dump grants to; the cluster's own superuser exists already.
            std::istringstream lines(readAll(roles.fd));
            for (std::string line; std::getline(lines, line);) {
                // Comments, psql commands beginning with a backslash, and session settings are
                // passed over; the server itself would not understand the backslash lines.
                if (line.empty() || line.rfind("--", 0) == 0 || line[0] == '\\' || line.rfind("SET ", 0) == 0) continue;
                // The semicolon and the space after the name matter: without them a role such as
                // postgres_reader would be skipped as well.
                if (line.rfind("CREATE ROLE postgres;", 0) == 0 || line.rfind("ALTER ROLE postgres ", 0) == 0) continue;
                db::execScript(conn.c, line);
            }
        }
        ::lseek(dump.fd, 0, SEEK_SET);
        // pg_restore reads the dump from standard input and shares our file offset, hence the
        // rewind just before. A single transaction means that an error leaves none of the dump's
        // objects behind.
        std::vector<std::string> args = {db::pgBinDir() + "/pg_restore", "--exit-on-error", "--single-transaction"};
        auto a = target.args();
        args.insert(args.end(), a.begin(), a.end());
        runClient(args, dump.fd, -1, target.password, "pg_restore");
        Conn conn(target.url());
        auto counts = countRows(conn.c);
        const json tables = manifest.value("tables", json::object());
        for (auto& [table, n] : tables.items())
            if (counts[table] != n.get<long long>())
                throw Refusal("the restored database does not match the backup (" + table + ": " +
                              std::to_string(counts[table]) + " rows, the backup holds " + std::to_string(n.get<long long>()) +
                              ")");
    } catch (const db::DbError& e) {
        throw Refusal(std::string("cannot restore the database: ") + firstLine(e.what()));
    }
    pg.stop();
    // Set only after the cluster has stopped without throwing; until then a failure empties the
    // folder again.
    cleanup.done = true;
    std::cout << "restored " << file << " into " << dataDir.string() << "; start it with corvane-server --data "
              << dataDir.string() << "\n";
}

}  // namespace corvane::backup
