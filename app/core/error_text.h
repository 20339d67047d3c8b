#pragma once

// Two texts for any failure. errorText is the technical form: what screens match on
// ("PGRST202", "42P01", "last_admin", ...), what a "Details" action copies, and what the
// shared state container keeps for a failed value. failureSentence is what a person reads
// after a screen's prefix: the backend's codes in plain words, never an exception dump.

#include <QList>
#include <QString>

#include <exception>
#include <functional>

namespace corvane {

QString errorText(std::exception_ptr error);

QString failureSentence(std::exception_ptr error);

// Shows `prefix` + the sentence as a notice whose "Details" action copies the technical
// text. Without a notice service it does nothing.
void showFailureNotice(const QString& prefix, std::exception_ptr error);
// The same with the text composed by the caller (a sentence with a hint after it).
void showFailureNotice(const QString& text, const QString& details, int durationMs = 4000);

// True when the failure names a missing table or procedure: only then does a screen add
// the hint naming the migration to run.
bool namesMissingSchema(std::exception_ptr error);

// What a "forbidden" refusal names as missing (a permission key, "admin",
// "target_inventory"), or empty.
QString refusedPermission(std::exception_ptr error);

// A refusal of rights ("forbidden", 42501, a row-level security refusal) means the rights
// this application shows may be out of date. Whenever such a failure is put into words the
// observer is called (the live updates reload the memberships then). One observer; an
// empty one removes it.
void setRefusalObserver(std::function<void()> observer);

// A line a stock change was short of, as the backend named it.
struct ShortStockLine {
    QString itemId;  // empty when the backend named the item only
    QString name;
    qint64 onHand = 0;
    qint64 requested = 0;
};
// The short lines of an "insufficient_stock" failure (none for any other failure).
QList<ShortStockLine> shortStockLines(std::exception_ptr error);

}  // namespace corvane
