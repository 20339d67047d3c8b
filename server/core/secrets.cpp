/*
 * Keeps the installation's secrets in one JSON file in the data folder. loadOrCreateSecrets()
 * returns the stored values when the file exists, and otherwise generates them, signs the two role
 * keys with the new JWT secret and writes everything out. loadSecrets() reads without creating
 * anything.
 */
#include "core/secrets.h"

#include "auth/jwt.h"
#include "core/util.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane {

namespace fs = std::filesystem;

namespace {
std::string secretsPath(const std::string& dataDir) { return (fs::path(dataDir) / "secrets.json").string(); }

// at() and get() throw on a missing key or a value that is not a string, so an incomplete file is
// an error and not a set of empty secrets.
Secrets fromJson(const nlohmann::json& j) {
    Secrets s;
    s.jwtSecret = j.at("jwt_secret").get<std::string>();
    s.anonKey = j.at("anon_key").get<std::string>();
    s.serviceRoleKey = j.at("service_role_key").get<std::string>();
    s.dbPassword = j.at("db_password").get<std::string>();
    return s;
}

// The key is itself a signed token that carries the role, so replacing the JWT secret invalidates
// both project keys.
std::string projectKey(const std::string& role, const std::string& secret) {
    long long now = unixNow();
    // Long-lived like a hosted project's keys (ten years).
    return jwt::sign({{"iss", "supabase"}, {"ref", "corvane-local"}, {"role", role}, {"iat", now},
                      {"exp", now + 10LL * 365 * 24 * 3600}},
                     secret);
}
}  // namespace

Secrets loadSecrets(const std::string& dataDir) {
    std::ifstream in(secretsPath(dataDir));
    if (!in) throw std::runtime_error("no secrets in " + dataDir + " (start the server once to create them)");
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded()) throw std::runtime_error(secretsPath(dataDir) + " is not valid JSON");
    return fromJson(j);
}

Secrets loadOrCreateSecrets(const std::string& dataDir) {
    fs::create_directories(dataDir);
    // An existing file is not regenerated even when it cannot be parsed: loadSecrets() throws, and
    // the stored values stay in place.
    if (fs::exists(secretsPath(dataDir))) return loadSecrets(dataDir);
    Secrets s;
    // Must come first, because both keys below are signed with it.
    s.jwtSecret = randomToken(48);
    s.anonKey = projectKey("anon", s.jwtSecret);
    s.serviceRoleKey = projectKey("service_role", s.jwtSecret);
    s.dbPassword = randomToken(24);
    nlohmann::json j = {{"jwt_secret", s.jwtSecret},
                        {"anon_key", s.anonKey},
                        {"service_role_key", s.serviceRoleKey},
                        {"db_password", s.dbPassword}};
    // Written under a temporary name in the same folder, so that the final rename stays within one
    // file system.
    std::string tmp = secretsPath(dataDir) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp);
    std::string text = j.dump(2) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // fsync() stands on the left so that it runs even after a failed or short write.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + tmp);
    // Renaming after the sync means secrets.json appears complete or not at all. A temporary file
    // left by a failed attempt is truncated by the next one.
    fs::rename(tmp, secretsPath(dataDir));
    return s;
}

}  // namespace corvane
