#pragma once
// Per-installation secrets, generated on first start into <data>/secrets.json (mode 0600).
#include <string>

namespace corvane {

struct Secrets {
    std::string jwtSecret;
    std::string anonKey;
    std::string serviceRoleKey;
    std::string dbPassword;  // superuser password of the embedded cluster
};

// Reads the secrets of `dataDir`, creating the folder and the file when missing.
Secrets loadOrCreateSecrets(const std::string& dataDir);
// Reads only; throws when the file is missing.
Secrets loadSecrets(const std::string& dataDir);

}  // namespace corvane
