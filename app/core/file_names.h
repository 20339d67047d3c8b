#pragma once

#include <QString>

namespace corvane {

// A name made safe as the start of a file name: trimmed, every run of characters other than
// ASCII letters, digits, "_" and "-" as one "_"; `fallback` when nothing is left.
// "Smith changeout #2" gives "Smith_changeout_2".
QString fileStem(const QString& name, const QString& fallback);

}  // namespace corvane
