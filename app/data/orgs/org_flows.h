#pragma once
// Steps shared by the screens that change which inventories the user has: reloading the
// memberships and waiting for them, and accepting an invite token.

#include "core/services/dialogs.h"
#include "core/state/container.h"
#include "shared/models/membership.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace corvane {

// Drops `membershipsProvider` and waits for its next load. Throws the load's failure.
QCoro::Task<QList<Membership>> reloadMemberships(state::Container& container);

// The membership to select after an invite was accepted: the last of the reloaded list that
// was not there before (the backend lists memberships in no fixed order), else the last one.
std::optional<Membership> acceptedMembership(const QList<Membership>& before, const QList<Membership>& after);

// Accepts an invite (the token as given: callers trim it), reloads the memberships and
// selects the inventory joined. Throws the backend's failure unchanged.
QCoro::Task<void> acceptInviteAndSelect(state::Container& container, QString token);

// Removes the signed-in user's own membership, then clears the selection when it named that
// inventory and reloads the memberships (the home route then shows the chooser). Throws the
// backend's failure unchanged, with nothing changed here.
QCoro::Task<void> leaveInventory(state::Container& container, Membership membership);

// The question asked before leaving `inventoryName` (empty: "this inventory").
QString leaveQuestionText(const QString& inventoryName);
// That question as the confirmation every leave asks ("Leave inventory?", "Leave").
ConfirmRequest leaveQuestion(const QString& inventoryName);
// A refused leave in plain words: the last admin is told how to get out; anything else as
// its sentence.
QString leaveFailureText(std::exception_ptr failure, const QString& inventoryName);

// A rename's new name, trimmed; none with `error` set when it cannot be sent.
std::optional<QString> checkedInventoryName(const QString& typed, QString* error);

}  // namespace corvane
