#pragma once

// Two texts for any failure. errorText is the technical form: what screens match on
// ("PGRST202", "42P01", "last_admin", ...), what a "Details" action copies, and what the
// shared state container keeps for a failed value. failureSentence is what a person reads
// after a screen's prefix: the backend's codes in plain words, never an exception dump.

#include <QString>

#include <exception>

namespace corvane {

QString errorText(std::exception_ptr error);

QString failureSentence(std::exception_ptr error);

// Shows `prefix` + the sentence as a notice whose "Details" action copies the technical
// text. Without a notice service it does nothing.
void showFailureNotice(const QString& prefix, std::exception_ptr error);
// The same with the text composed by the caller (a sentence with a hint after it).
void showFailureNotice(const QString& text, const QString& details);

}  // namespace corvane
