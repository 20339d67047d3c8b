/*
 * Backs the team screen: it turns the current membership, the signed-in user, the member list and
 * the pending invites into row maps for QML, and runs the actions on them. The watches set up in
 * start() copy provider values into fields and rebuild the rows. An action marks its row or the
 * form busy, awaits the repository and then invalidates providers, which brings the new data back
 * through the same watches. The screen may be destroyed during an await, so the flows check Alive
 * before touching their fields again. Free functions hold the wording and the menu rules.
 */
#include "features/members/members_screens.h"

#include "core/qml_property.h"
#include "core/services/clipboard.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/auth/auth_provider.h"
#include "features/members/member_permissions_sheet.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"

#include <QLocale>

namespace corvane {

namespace {

const QString kEmailErrorDialog = QStringLiteral("features/members/InviteEmailErrorDialog.qml");

// Does nothing when no notices service is set.
void notice(const QString& text, int durationMs = 4000) {
    if (Notices* n = uiServices().notices)
        n->show(text, durationMs);
}

void copyWithNotice(const QString& text, const QString& noticeText) {
    if (Clipboard* clipboard = uiServices().clipboard)
        clipboard->setText(text);
    notice(noticeText);
}

// A role other than "admin" reads as Staff, including an empty or unknown one.
QString roleLabel(const QString& role) {
    return role == QLatin1String("admin") ? QStringLiteral("Admin") : QStringLiteral("Staff");
}

// Decoded as UTF-8 because the menu texts hold characters such as "…" and "—".
QVariantMap entry(const char* value, const char* text, bool enabled = true) {
    QVariantMap e;
    e.insert(QStringLiteral("value"), QString::fromUtf8(value));
    e.insert(QStringLiteral("text"), QString::fromUtf8(text));
    e.insert(QStringLiteral("enabled"), enabled);
    return e;
}

}  // namespace

// The codes are looked for anywhere in the text, and the first match in this order wins. Text
// without a known code comes back unchanged, which the overload below relies on to tell that
// nothing matched.
QString friendlyTeamError(const QString& textForm) {
    if (textForm.contains(QLatin1String("last_admin")))
        return QStringLiteral("Cannot remove or demote the last admin.");
    if (textForm.contains(QLatin1String("already_member")))
        return QStringLiteral("That person is already a member.");
    if (textForm.contains(QLatin1String("forbidden")))
        return QStringLiteral("You do not have permission for that action.");
    return textForm;
}

// Equal texts mean no team code was found, so the general failure sentence is used. A failure
// whose text contains "last_admin" and that names no permission gives "Cannot remove or demote the
// last admin."
QString friendlyTeamError(std::exception_ptr failure) {
    const QString technical = corvane::errorText(failure);
    const QString team = friendlyTeamError(technical);
    // A refusal that names the missing permission says which, beyond the team's general one.
    if (team == technical || !refusedPermission(failure).isEmpty())
        return corvane::failureSentence(failure);
    return team;
}

namespace {
// The technical text and the sentence on one notice, the sentence shown.
void failureNotice(std::exception_ptr failure) {
    showFailureNotice(friendlyTeamError(failure), corvane::errorText(failure));
}
}  // namespace

// The member is expected to be in the list and so counts as one of the admins: with one admin, 1 <
// 2 protects that person, with two, 2 < 2 is false and either may go. Staff are never the last
// admin, whatever the list holds.
bool isLastAdmin(const Membership& member, const QList<Membership>& members) {
    if (!member.isAdmin())
        return false;
    const auto admins = std::count_if(members.cbegin(), members.cend(), [](const Membership& m) { return m.isAdmin(); });
    return admins < 2;
}

// The two "remove" entries exclude each other through isSelf and share a value, so memberAction
// runs the same flow for both. A staff manager sees just "Leave inventory" on their own row, and
// the last admin's row has only the disabled "protected" line. With two admins, one looking at the
// other gets "Make staff" and "Remove from inventory".
QVariantList memberMenuEntries(const MemberMenuRules& r) {
    struct Rule {
        const char* value;
        const char* text;
        bool shown;
        bool enabled;
    };
    // Entries the backend refuses are hidden: a staff manager may neither remove an admin
    // nor edit their own permissions.
    const Rule rules[] = {
        {"permissions", "Edit permissions…", !r.memberIsAdmin && !(r.isSelf && !r.viewerIsAdmin), true},
        {"make_admin", "Make admin", !r.memberIsAdmin && r.viewerIsAdmin, true},
        {"make_staff", "Make staff", r.memberIsAdmin && !r.lastAdmin && r.viewerIsAdmin, true},
        {"remove", "Remove from inventory", !r.lastAdmin && !r.isSelf && (!r.memberIsAdmin || r.viewerIsAdmin), true},
        {"_", "Last admin — protected", r.lastAdmin, false},
        {"remove", "Leave inventory", r.isSelf && !r.lastAdmin, true},
    };
    QVariantList out;
    for (const Rule& rule : rules) {
        if (rule.shown)
            out.append(entry(rule.value, rule.text, rule.enabled));
    }
    return out;
}

// The expiry is shown as a day in the user's time zone: 02:00 UTC on March 6 reads "Expires Mar 5,
// 2026" at five hours behind UTC. The fixed US locale keeps the month name English on any system.
QString pendingInviteLine(const PendingInvite& invite) {
    QString when;
    if (invite.isExpired()) {
        when = QStringLiteral("Expired");
    } else {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        when = QStringLiteral("Expires ") + us.toString(invite.expiresAt().toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
    }
    return roleLabel(invite.role()) + QStringLiteral(" · ") + when;
}

// Only this one code gets setup instructions; other error texts pass through as they came.
QString inviteEmailErrorText(const QString& code) {
    if (code == QLatin1String("email_not_configured"))
        return QStringLiteral("email_not_configured — deploy Edge Function “send-invite” and set secret RESEND_API_KEY "
                              "(and INVITE_FROM_EMAIL) in Supabase.");
    return code;
}

QString inviteEmailFailureMessage(const QString& email, const QString& error) {
    return QStringLiteral("Invite for ") + email + QStringLiteral(" was created, but the email was not sent.\n\nError:\n")
           + error
           + QStringLiteral("\n\nCopy the invite token from the Team page and send it yourself, or fix Resend / Edge "
                            "Function setup.\n\nCheck: Supabase → Edge Functions → send-invite → Logs\nand Resend → Logs.");
}

QString inviteTokenHelpText() {
    return QStringLiteral("If email did not send, copy this token and message it to them. They open Settings → Invites "
                          "and paste it. Their account email must match the invite.");
}

void TeamClipboard::copy(const QString& text, const QString& noticeText) {
    copyWithNotice(text, noticeText);
}

// --- MembersScreenState ---

MembersScreenState::MembersScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

MembersScreenState::MembersScreenState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

// The callbacks ignore the value they are handed and read the container again, so a change and the
// first fill take the same path. The membership and the user both lead to new member rows, because
// the "(you)" mark and the menus depend on who is looking.
void MembersScreenState::start() {
    watch(currentMembershipProvider, [this](const auto&) {
        readMembership();
        rebuildMemberRows();
    });
    watch(currentUserProvider, [this](const auto&) {
        readMembership();
        rebuildMemberRows();
    });
    watch(orgMembersProvider, [this](const auto&) { readMembers(); });
    watch(orgPendingInvitesProvider, [this](const auto&) { readInvites(); });
    // Fills the fields before the constructor returns. The membership comes first, since
    // readMembers builds rows that need the viewer's id and rights.
    readMembership();
    readMembers();
    readInvites();
}

// Leaves the member rows alone; the watches rebuild them right after this call.
void MembersScreenState::readMembership() {
    state::Container& c = container();
    membership_ = c.read(currentMembershipProvider);
    const auto& user = c.read(currentUserProvider);
    // Stays empty when nobody is signed in. The comparisons with it test for that first, so a
    // member with an empty user id is not taken for the viewer.
    viewerUserId_ = user ? user->id : QString();
    emit membershipChanged();
}

// A list already held wins over a reload or a failure: loading and error show only while there is
// no value. Without one the list is emptied, so old rows do not stand beside an error.
void MembersScreenState::readMembers() {
    const auto& v = container().read(orgMembersProvider);
    membersLoading_ = v.isLoading() && !v.hasValue();
    membersLoaded_ = v.hasValue();
    members_ = v.hasValue() ? v.value() : QList<Membership>{};
    membersError_.clear();
    if (!v.hasValue() && v.hasError()) {
        membersError_ = corvane::failureSentence(v.error());
        // The migration hint is added only when the failure points to a missing schema; other
        // failures keep the plain sentence.
        if (namesMissingSchema(v.error()))
            membersError_ += QStringLiteral("\n\nIf this mentions list_org_members, run migration "
                                            "20260730000013_list_org_members.sql in Supabase.");
    }
    rebuildMemberRows();
}

void MembersScreenState::readInvites() {
    const auto& v = container().read(orgPendingInvitesProvider);
    // Unlike membersLoading_, this does not ask whether a list is already held.
    invitesLoading_ = v.isLoading();
    invitesLoaded_ = v.hasValue();
    invites_ = v.hasValue() ? v.value() : QList<PendingInvite>{};
    invitesError_ = !v.hasValue() && v.hasError() ? corvane::failureSentence(v.error()) : QString();
    rebuildInviteRows();
}

// A viewer who cannot manage the team gets no menu at all, not even the entry for leaving;
// leaveFlow does not go through this menu.
QVariantList MembersScreenState::menuFor(const Membership& member) const {
    if (!canManage())
        return {};
    MemberMenuRules rules;
    rules.viewerIsAdmin = viewerIsAdmin();
    rules.memberIsAdmin = member.isAdmin();
    // Counted over the whole list, so members_ has to be up to date before the rows are built.
    rules.lastAdmin = isLastAdmin(member, members_);
    rules.isSelf = !viewerUserId_.isEmpty() && member.userId() == viewerUserId_;
    return memberMenuEntries(rules);
}

// Has to run after each change to members_, busyMembers_ or the viewer, because their effect is
// written into the row maps and QML sees nothing until membersChanged.
void MembersScreenState::rebuildMemberRows() {
    QVariantList rows;
    for (const Membership& m : std::as_const(members_)) {
        const QString label = m.label();
        const bool self = !viewerUserId_.isEmpty() && m.userId() == viewerUserId_;
        QStringList sub;
        if (!m.email().isEmpty())
            sub << m.email();
        sub << roleLabel(m.role());
        QVariantMap row;
        row.insert(QStringLiteral("id"), m.id());
        row.insert(QStringLiteral("label"), label);
        row.insert(QStringLiteral("title"), self ? label + QStringLiteral(" (you)") : label);
        row.insert(QStringLiteral("subtitle"), sub.join(QStringLiteral(" · ")));
        // An empty label still gives the avatar a character.
        row.insert(QStringLiteral("initial"), label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper());
        row.insert(QStringLiteral("roleLabel"), roleLabel(m.role()));
        // Busy marks are kept by membership id outside the list, so they outlast a reload that
        // replaces members_.
        row.insert(QStringLiteral("busy"), busyMembers_.contains(m.id()));
        row.insert(QStringLiteral("menu"), menuFor(m));
        rows.append(row);
    }
    memberRows_ = rows;
    emit membersChanged();
}

void MembersScreenState::rebuildInviteRows() {
    QVariantList rows;
    for (const PendingInvite& i : std::as_const(invites_)) {
        QVariantMap row;
        row.insert(QStringLiteral("id"), i.id());
        row.insert(QStringLiteral("email"), i.email());
        row.insert(QStringLiteral("line"), pendingInviteLine(i));
        row.insert(QStringLiteral("expired"), i.isExpired());
        row.insert(QStringLiteral("busy"), busyInvites_.contains(i.id()));
        // A token is known here only if this object issued or re-sent the invite; for other rows
        // there is nothing to copy.
        row.insert(QStringLiteral("hasToken"), issuedTokens_.contains(i.id()));
        rows.append(row);
    }
    inviteRows_ = rows;
    emit invitesChanged();
}

// Reads "Team" until a membership is known, and for members who may neither invite nor manage.
QString MembersScreenState::title() const {
    if (!membership_)
        return QStringLiteral("Team");
    return canInvite() || canManage() ? QStringLiteral("Team & invites") : QStringLiteral("Team");
}

QString MembersScreenState::inventoryName() const {
    if (!membership_)
        return {};
    return membership_->organizationName().isEmpty() ? QStringLiteral("Inventory") : membership_->organizationName();
}

QString MembersScreenState::introText() const {
    if (canManage() || canInvite())
        return QStringLiteral("Manage people and invites. Staff permissions can be customized without making them "
                              "admin. Invites are emailed when configured; otherwise copy the token. Accept under "
                              "Settings → Invites.");
    return QStringLiteral("People with access to this inventory.");
}

void MembersScreenState::setInviteEmail(const QString& email) {
    assignProperty(this, inviteEmail_, email, &MembersScreenState::inviteChanged);
}

// Another value is dropped and the earlier role stays, so a stray string from QML does not reach
// createInvite.
void MembersScreenState::setInviteRole(const QString& role) {
    if (role != QLatin1String("staff") && role != QLatin1String("admin"))
        return;
    assignProperty(this, inviteRole_, role, &MembersScreenState::inviteChanged);
}

// The parts add up: a re-sent invite reads "New token for", the address, then "(the earlier token
// still works)", and a first one "Invite created for" and the address. Without an address the
// middle part is left out.
QString MembersScreenState::tokenBoxTitle() const {
    QString title = reissued_ ? QStringLiteral("New token") : QStringLiteral("Invite created");
    if (!lastInvitedEmail_.isEmpty())
        title += QStringLiteral(" for ") + lastInvitedEmail_;
    if (reissued_)
        title += QStringLiteral(" (the earlier token still works)");
    return title;
}

QString reissuedInviteSentence(const QString& email) {
    return email + QStringLiteral(" already had an open invite. It stays valid: the token in the earlier e-mail "
                                  "still works, and so does the new one.");
}

// Returns a copy, so a flow can go on using it after members_ has been replaced during an await.
std::optional<Membership> MembersScreenState::memberById(const QString& id) const {
    for (const Membership& m : members_)
        if (m.id() == id)
            return m;
    return std::nullopt;
}

void MembersScreenState::setMemberBusy(const QString& id, bool on) {
    if (on)
        busyMembers_.insert(id);
    else
        busyMembers_.remove(id);
    rebuildMemberRows();
}

// Ends a role change or a removal. The caller must have checked that the screen still exists,
// since this touches its fields. A failure redraws the row without its busy mark and shows a
// notice; a success asks for fresh data and leaves the redraw to the caller.
bool MembersScreenState::settleMemberCall(const QString& membershipId, std::exception_ptr failure) {
    busyMembers_.remove(membershipId);
    if (failure) {
        rebuildMemberRows();
        failureNotice(failure);
        return false;
    }
    refreshAll();
    return true;
}

void MembersScreenState::setInviteBusy(const QString& id, bool on) {
    if (on)
        busyInvites_.insert(id);
    else
        busyInvites_.remove(id);
    rebuildInviteRows();
}

// Invalidating is enough: the watches from start() read the new values when they arrive.
void MembersScreenState::refresh() {
    state::Container& c = container();
    c.invalidate(orgMembersProvider);
    c.invalidate(orgPendingInvitesProvider);
}

void MembersScreenState::refreshAll() {
    // The viewer's own rights too: another admin may have changed them meanwhile.
    container().invalidate(membershipsProvider);
    refresh();
}

void MembersScreenState::copyToken() {
    if (!lastToken_.isEmpty())
        copyWithNotice(lastToken_, QStringLiteral("Token copied"));
}

// An id without a stored token does nothing and shows no notice.
void MembersScreenState::copyInviteToken(const QString& inviteId) {
    const auto it = issuedTokens_.constFind(inviteId);
    if (it != issuedTokens_.constEnd())
        copyWithNotice(*it, QStringLiteral("Token copied"));
}

void MembersScreenState::copyEmailError() {
    if (!emailError_.isEmpty())
        copyWithNotice(emailError_, QStringLiteral("Error copied"));
}

// Checks the form, then hands over to issueInvite. The membership is read from the container at
// this moment, and the user's right to invite is tested on it.
QCoro::Task<> MembersScreenState::inviteFlow() {
    if (busy())
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || !membership->canInviteMembers())
        co_return;
    const QString email = inviteEmail_.trimmed();
    // Just a quick check for an "@" after trimming, made before anything is sent.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        setErrorText(QStringLiteral("Enter a valid email address."));
        co_return;
    }
    const QString role = inviteRole_;
    // Staff who may invite can invite staff; admin invites need an admin. resendInviteFlow applies
    // the same rule.
    if (role == QLatin1String("admin") && !membership->isAdmin()) {
        setErrorText(QStringLiteral("Only admins can invite other admins."));
        co_return;
    }
    co_await issueInvite(*membership, email, role, true);
}

// Re-sending creates an invite again for the same address and role, and the answer's "reissued"
// flag says whether one was already open.
QCoro::Task<> MembersScreenState::resendInviteFlow(QString inviteId) {
    if (busy() || busyInvites_.contains(inviteId))
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || !membership->canInviteMembers())
        co_return;
    // Copied out of the list, which may be replaced while the call runs.
    std::optional<PendingInvite> invite;
    for (const PendingInvite& i : std::as_const(invites_))
        if (i.id() == inviteId)
            invite = i;
    if (!invite)
        co_return;
    if (invite->role() == QLatin1String("admin") && !membership->isAdmin()) {
        notice(QStringLiteral("Only admins can invite other admins."));
        co_return;
    }
    const Alive alive(this);
    // Marks this row in addition to the form-wide busy state that issueInvite sets. The mark stays
    // until issueInvite is done, which includes the user closing an e-mail error dialog.
    setInviteBusy(inviteId, true);
    co_await issueInvite(*membership, invite->email(), invite->role(), false);
    if (alive)
        setInviteBusy(inviteId, false);
}

// Creates the invite, then sends its e-mail as a separate step that may fail while the invite
// stands. fromForm decides where a failed creation is told: under the form, or on a notice for a
// re-send. The arguments are taken by value, because they must outlive the awaits.
QCoro::Task<> MembersScreenState::issueInvite(Membership membership, QString email, QString role, bool fromForm) {
    // Shuts out a second invite, since inviteFlow and resendInviteFlow both return while busy. It
    // has to be reset on each path that goes on with a living screen.
    setBusy(true);
    setErrorText(QString());
    // The previous result goes first, so the token box cannot show an old token beside a new
    // failure.
    lastToken_.clear();
    lastInvitedEmail_.clear();
    emailError_.clear();
    reissued_ = false;
    emit inviteChanged();

    const Alive alive(this);
    state::Container* c = &container();
    const QString orgId = membership.organizationId();
    const QString orgName =
        membership.organizationName().isEmpty() ? QStringLiteral("Inventory") : membership.organizationName();
    auto repo = c->read(membersRepositoryProvider);
    QJsonObject created;
    std::exception_ptr failure;
    try {
        created = co_await repo->createInvite(email, orgId, role);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // The typed address is kept here, so the user can correct it and try again.
    if (failure) {
        if (fromForm)
            setErrorText(friendlyTeamError(failure));
        else
            failureNotice(failure);
        setBusy(false);
        co_return;
    }
    const QString token = created.value(QStringLiteral("token")).toString();
    std::optional<QString> inviteId;
    // An answer without a text id leaves inviteId unset. The token can then still be copied from
    // the token box, but not from the invite's row.
    if (created.value(QStringLiteral("invite_id")).isString())
        inviteId = created.value(QStringLiteral("invite_id")).toString();
    lastToken_ = token;
    lastInvitedEmail_ = email;
    if (inviteId && !token.isEmpty())
        issuedTokens_.insert(*inviteId, token);
    // The address had an open invite: it was sent again, and every token of it stays good.
    reissued_ = created.value(QStringLiteral("reissued")).toBool();
    // Kept locally so that the wording after the e-mail step describes this invite.
    const bool reissued = reissued_;
    // Cleared as soon as the invite exists, even if the e-mail fails afterwards; the address then
    // lives on in lastInvitedEmail_.
    if (fromForm)
        inviteEmail_.clear();
    emit inviteChanged();
    // Done before the e-mail goes out, so the new invite can appear in the list without waiting
    // for it.
    c->invalidate(orgPendingInvitesProvider);

    // Without a token nothing can be e-mailed: that is an e-mail failure, not a success.
    std::optional<QString> outcome = QStringLiteral("no invite token returned");
    if (!token.isEmpty()) {
        // An empty outcome means the e-mail was sent; a text is the reason it was not. After a
        // sent e-mail the list is invalidated again, because the reload asked for above may have
        // come before it.
        outcome = co_await repo->sendInviteEmail(email, inviteId, orgName, role, token);
        if (!outcome)
            c->invalidate(orgPendingInvitesProvider);
    }
    if (!alive)
        co_return;
    // Released before the notice or dialog, so the form is not held up while the dialog is open.
    setBusy(false);
    if (!outcome) {
        if (reissued)
            notice(QStringLiteral("Invite re-sent to ") + email + QStringLiteral(". The earlier invite stays valid."),
                   6000);
        else
            notice(QStringLiteral("Invite created and emailed to ") + email + QLatin1Char('.'), 6000);
        co_return;
    }
    // Kept in a field as well as in the dialog's arguments, because copyEmailError copies from
    // there.
    emailError_ = inviteEmailErrorText(*outcome);
    emit inviteChanged();
    QVariantMap args;
    args.insert(QStringLiteral("email"), email);
    args.insert(QStringLiteral("error"), emailError_);
    QString message = inviteEmailFailureMessage(email, emailError_);
    if (reissued)
        message = reissuedInviteSentence(email) + QStringLiteral("\n\n") + message;
    args.insert(QStringLiteral("message"), message);
    // A notice still up from an earlier invite ("… emailed to …") would contradict the dialog.
    if (Notices* n = uiServices().notices)
        n->dismiss();
    co_await uiServices().dialogs->open(kEmailErrorDialog, args);
}

// The busy mark turns away a second cancel while the first is under way.
QCoro::Task<> MembersScreenState::cancelInviteFlow(QString inviteId) {
    if (busyInvites_.contains(inviteId))
        co_return;
    // Looked up before the call, while the list still holds the invite; the closing notice needs
    // it.
    QString email;
    for (const PendingInvite& i : std::as_const(invites_))
        if (i.id() == inviteId)
            email = i.email();
    setInviteBusy(inviteId, true);
    const Alive alive(this);
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(membersRepositoryProvider);
        co_await repo->cancelInvite(inviteId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        setInviteBusy(inviteId, false);
        failureNotice(failure);
        co_return;
    }
    c->invalidate(orgPendingInvitesProvider);
    // Waits until the list no longer holds it, so it cannot be cancelled twice.
    busyInvites_.remove(inviteId);
    notice(QStringLiteral("Cancelled invite for ") + email);
}

// Takes the values that memberMenuEntries hands out. The disabled "_" entry matches no branch and
// does nothing.
void MembersScreenState::memberAction(const QString& membershipId, const QString& value) {
    if (value == QLatin1String("permissions")) {
        // The sheet gets a copy of the member as listed now. If the member has left the list in
        // the meantime, it does not open.
        const std::optional<Membership> member = memberById(membershipId);
        if (member)
            spawn(showMemberPermissionsSheet(*member));
    } else if (value == QLatin1String("make_admin")) {
        spawn(changeRole(membershipId, QStringLiteral("admin")));
    } else if (value == QLatin1String("make_staff")) {
        spawn(changeRole(membershipId, QStringLiteral("staff")));
    } else if (value == QLatin1String("remove")) {
        spawn(removeMemberFlow(membershipId));
    }
}

// Returns quietly when the member is gone, already has the role or has a call under way, so a
// repeated click sends nothing twice.
QCoro::Task<> MembersScreenState::changeRole(QString membershipId, QString role) {
    const std::optional<Membership> member = memberById(membershipId);
    if (!member || member->role() == role || busyMembers_.contains(membershipId))
        co_return;
    const QString label = member->label();
    setMemberBusy(membershipId, true);
    const Alive alive(this);
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(membersRepositoryProvider);
        co_await repo->updateMemberRole(membershipId, role);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters: settleMemberCall touches this object's fields, so it may run only once
    // alive has been tested.
    if (!alive || !settleMemberCall(membershipId, failure))
        co_return;
    // Needed because settleMemberCall cleared the busy mark without redrawing on success.
    rebuildMemberRows();
    notice(label + QStringLiteral(" is now ")
           + (role == QLatin1String("admin") ? QStringLiteral("an admin") : QStringLiteral("staff")) + QLatin1Char('.'));
}

// Serves both removing someone else and leaving through the menu. It asks first, then sends the
// removal, and parts ways at the end according to self.
QCoro::Task<> MembersScreenState::removeMemberFlow(QString membershipId) {
    const std::optional<Membership> member = memberById(membershipId);
    if (!member || busyMembers_.contains(membershipId) || confirmingRemoval_)
        co_return;
    const QString label = member->label();
    // Settled before the awaits, because the viewer or the list may have changed by the time the
    // removal is done.
    const bool self = !viewerUserId_.isEmpty() && member->userId() == viewerUserId_;
    // One question at a time; the row shows busy only once the removal is sent.
    confirmingRemoval_ = true;
    const Alive alive(this);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Remove member?");
    ask.message = QStringLiteral("Remove ") + label + QStringLiteral(" from this inventory? They will lose access immediately.");
    ask.confirmLabel = QStringLiteral("Remove");
    ask.destructive = true;
    const bool confirmed = co_await uiServices().dialogs->confirm(ask);
    if (!alive)
        co_return;
    confirmingRemoval_ = false;
    // Busy is tested again, as confirmingRemoval_ holds back a second removal question but not a
    // role change begun while this one was open.
    if (!confirmed || busyMembers_.contains(membershipId))
        co_return;
    setMemberBusy(membershipId, true);
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(membersRepositoryProvider);
        co_await repo->removeMember(membershipId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !settleMemberCall(membershipId, failure))
        co_return;
    if (self) {
        const std::optional<QString> none;
        // Clears the selected inventory, as the user no longer belongs to it. The screen may go
        // away during this await; the notice uses no field of it, so only the navigation tests
        // alive.
        co_await c->notifier(selectedOrgIdProvider).select(none);
        notice(QStringLiteral("You left this inventory"));
        // The pages behind belong to the inventory just left: the chooser comes next.
        if (alive)
            go(QStringLiteral("/home"));
        co_return;
    }
    rebuildMemberRows();
    notice(QStringLiteral("Removed ") + label);
}

}  // namespace corvane

namespace corvane {

// Leaves the inventory without using the member list. leaving_ covers the question and the call
// together, so a second click in either phase does nothing.
QCoro::Task<> MembersScreenState::leaveFlow() {
    if (leaving_ || !membership_)
        co_return;
    // A copy, because the watch on the membership can replace or empty membership_ during the
    // awaits.
    const Membership membership = *membership_;
    const QString name = membership.organizationName();
    leaving_ = true;
    emit leavingChanged();
    const Alive alive(this);
    const bool confirmed = co_await uiServices().dialogs->confirm(leaveQuestion(name));
    if (!alive)
        co_return;
    std::exception_ptr failure;
    // A declined question skips the call but still reaches the lines below that reset leaving_.
    if (confirmed) {
        try {
            co_await corvane::leaveInventory(container(), membership);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the alive test, so a failure is told even when the screen has been closed.
        if (failure)
            showFailureNotice(leaveFailureText(failure, name), corvane::errorText(failure));
    }
    if (!alive)
        co_return;
    leaving_ = false;
    emit leavingChanged();
    // The screen stays where it is after a refusal or a failure; only a completed leave goes on to
    // the home page.
    if (!confirmed || failure)
        co_return;
    // The name is put in quotation marks when there is one; otherwise the notice reads "You left
    // this inventory".
    notice(QStringLiteral("You left ") + (name.isEmpty() ? QStringLiteral("this inventory") : QStringLiteral("“") + name + QStringLiteral("”")));
    go(QStringLiteral("/home"));
}

}  // namespace corvane
