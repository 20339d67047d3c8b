#pragma once

// The text form of any failure: what a screen shows after its prefix, and what the shared
// state container shows for a failed value. Backend failures keep the substrings screens
// match on ("PGRST202", "42P01", "last_admin", ...).

#include <QString>

#include <exception>

namespace corvane {

QString errorText(std::exception_ptr error);

}  // namespace corvane
