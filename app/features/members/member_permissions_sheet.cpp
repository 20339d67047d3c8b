/*
 * Backs the sheet that edits one member's permissions. The caller packs the member into a map, the
 * dialog hands that map to setMember, and from then on the switches read and change copy_, apart
 * from the stored permissions. saveFlow sends the copy to the repository, and on success
 * invalidates the members provider so that lists watching it load again. Admins get a notice
 * instead of the sheet.
 */
#include "features/members/member_permissions_sheet.h"

#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/members/members_repository.h"
#include "features/members/members_screens.h"

namespace corvane {

namespace {
const QString kSheet = QStringLiteral("features/members/MemberPermissionsSheet.qml");
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QList<QPair<QString, QString>>& staffPermissionSwitches() {
    static const QList<QPair<QString, QString>> switches = {
        {PermissionKey::adjustQuantity, QStringLiteral("Adjust stock quantities")},
        {PermissionKey::manageItems, QStringLiteral("Create / edit / delete items")},
        {PermissionKey::manageFolders, QStringLiteral("Manage folders")},
        {PermissionKey::manageImages, QStringLiteral("Upload photos")},
        {PermissionKey::transfer, QStringLiteral("Stock transfer (cart & single)")},
        {PermissionKey::inviteMembers, QStringLiteral("Invite staff")},
        {PermissionKey::viewHistory, QStringLiteral("View quantity history")},
        {PermissionKey::manageTeam, QStringLiteral("Change roles / remove people")},
    };
    return switches;
}

// The keys written here are the ones setMember, title, switches and saveFlow read back, so a
// renamed key has to change in all of them. The permissions travel as JSON and come back through
// MemberPermissions::fromJson.
QVariantMap permissionsSheetArgs(const Membership& member) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), member.id());
    m.insert(QStringLiteral("label"), member.label());
    m.insert(QStringLiteral("permissions"), member.permissions().toJson());
    QVariantMap args;
    args.insert(QStringLiteral("member"), m);
    return args;
}

// An equal map is ignored, which keeps toggles already made in the copy. A different map replaces
// the copy and drops them.
void MemberPermissionsSheetState::setMember(const QVariantMap& member) {
    if (member == member_)
        return;
    member_ = member;
    copy_ = MemberPermissions::fromJson(member.value(QStringLiteral("permissions")));
    emit changed();
}

QString MemberPermissionsSheetState::title() const {
    return QStringLiteral("Permissions · ") + member_.value(QStringLiteral("label")).toString();
}

QVariantList MemberPermissionsSheetState::switches() const {
    QVariantList out;
    for (const auto& [key, label] : staffPermissionSwitches()) {
        QVariantMap s;
        s.insert(QStringLiteral("key"), key);
        s.insert(QStringLiteral("label"), label);
        s.insert(QStringLiteral("on"), copy_[key]);
        out.append(s);
    }
    return out;
}

// Nothing is signalled when the value is already set, or when withKey gives back an equal set.
void MemberPermissionsSheetState::toggle(const QString& key, bool on) {
    if (busy() || copy_[key] == on)
        return;
    const MemberPermissions next = copy_.withKey(key, on);
    if (next == copy_)
        return;
    copy_ = next;
    emit changed();
}

// Id, label and permissions are copied first, because this object may be destroyed while the call
// is under way. A member without an id is refused before anything is sent.
QCoro::Task<bool> MemberPermissionsSheetState::saveFlow() {
    const QString id = member_.value(QStringLiteral("id")).toString();
    if (busy() || id.isEmpty())
        co_return false;
    const QString label = member_.value(QStringLiteral("label")).toString();
    const MemberPermissions permissions = copy_;
    setBusy(true);
    const Alive alive(this);
    // Fetched before the await: container() belongs to this object, but the list must be
    // invalidated even if the sheet has gone by then.
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(membersRepositoryProvider);
        co_await repo->updateMemberPermissions(id, permissions);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The sheet stays open with the copy as it was.
        if (alive)
            setBusy(false);
        showFailureNotice(friendlyTeamError(failure), corvane::errorText(failure));
        co_return false;
    }
    c->invalidate(orgMembersProvider);
    uiServices().notices->show(QStringLiteral("Updated permissions for ") + label);
    // The permissions are stored at this point, so the answer is true even without a sheet left to
    // close.
    if (!alive)
        co_return true;
    setBusy(false);
    emit saved();
    co_return true;
}

// The member is taken by value, so the coroutine keeps its own copy until the dialog closes.
QCoro::Task<void> showMemberPermissionsSheet(Membership member) {
    if (member.isAdmin()) {
        uiServices().notices->show(QStringLiteral("Admins always have full access."), 4000);
        co_return;
    }
    const QVariantMap args = permissionsSheetArgs(member);
    co_await uiServices().dialogs->open(kSheet, args);
}

}  // namespace corvane
