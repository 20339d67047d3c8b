#pragma once
// Text helpers the realtime files share; not part of the service's interface.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::realtime {

std::string toUpper(std::string s);
// A string member of a JSON object; empty when it is absent or not a string.
std::string stringField(const nlohmann::json& o, const char* key);
// The text form of a row value as a filter sees it; nullopt for SQL null.
std::optional<std::string> scalarText(const nlohmann::json& v);

}  // namespace corvane::realtime
