#pragma once
// Server-side password rules, mirroring the application's: at least 8 characters, and at least
// one ASCII lower-case letter, upper-case letter, digit and ASCII punctuation symbol.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::auth {

struct PasswordCheck {
    bool ok = true;
    std::string message;               // the hosted service's wording
    std::vector<std::string> reasons;  // "length", "characters"
};

PasswordCheck checkPassword(std::string_view password, std::size_t minLength = 8);

}  // namespace corvane::auth
