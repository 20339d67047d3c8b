/*
 * Backs the settings screen with its notification and account cards. Getters read the shared
 * container on each call, and the watches only announce that a value should be read again; the
 * notification card alone also keeps a local value, which outranks the stored one. The longer
 * actions are coroutines that typically refuse a second run, ask in a dialog, call a repository
 * and then refresh the affected providers. The screen may be gone after a co_await, so they take
 * the container beforehand, finish shared work through it, and touch their own members only after
 * a check that they still exist.
 */
#include "features/settings/settings_screen.h"

#include "core/app_version.h"
#include "core/qml_property.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/theme/theme_mode.h"
#include "data/auth/auth_provider.h"
#include "data/items/home_catalog.h"
#include "data/members/members_repository.h"
#include "data/orgs/create_inventory_request.h"
#include "data/orgs/org_flows.h"
#include "data/offline/offline_queue.h"
#include "data/orgs/org_provider.h"

#include <QDir>
#include <QUrl>

namespace corvane {

namespace {

const QString kDeleteDialog = QStringLiteral("features/settings/DeleteInventoryDialog.qml");
const QString kDisplayNameDialog = QStringLiteral("features/settings/DisplayNameDialog.qml");
const QString kRenameDialog = QStringLiteral("features/settings/RenameInventoryDialog.qml");

// Does nothing when no notice service is set, so flows can call it without a check. The duration
// is in milliseconds.
void notice(const QString& text, int durationMs = 4000) {
    if (Notices* n = uiServices().notices)
        n->show(text, durationMs);
}

QString quotedName(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// Every value that shows the selected inventory's folders and catalog lists.
void invalidateInventoryLists(state::Container& c) {
    invalidateFolders(c);
    c.invalidateFamily(sidebarItemsForOrgProvider.name());
    c.invalidateFamily(sidebarFolderItemsProvider.name());
}

// The migration hint appears only when the failure both points to a missing schema and mentions
// the preferences table, a PostgREST code (PGRST) or PostgreSQL's undefined-table code 42P01.
// Anything else gets the general sentence.
QString preferencesSaveError(std::exception_ptr failure) {
    const QString text = errorText(failure);
    if (namesMissingSchema(failure)
        && (text.contains(QLatin1String("notification_preferences")) || text.contains(QLatin1String("PGRST"))
            || text.contains(QLatin1String("42P01"))))
        return QStringLiteral("Run migration 20260737000023_notification_preferences.sql in Supabase.");
    return failureSentence(failure);
}

}  // namespace

// No value means "leave the selection as it is", not "select nothing". An inventory the user has
// already chosen is therefore never replaced by the one just joined, and an empty list after the
// reload changes nothing either.
std::optional<QString> inventoryToSelectAfterInvite(const std::optional<QString>& selected,
                                                    const QList<Membership>& before, const QList<Membership>& after) {
    if (selected || after.isEmpty())
        return std::nullopt;
    const std::optional<Membership> joined = acceptedMembership(before, after);
    if (!joined)
        return std::nullopt;
    return joined->organizationId();
}

// Any mode other than light or dark, including an unknown number, reads as following the device.
QString themeModeLine(int mode) {
    switch (mode) {
    case ThemeModes::Light:
        return QStringLiteral("Light mode is on.");
    case ThemeModes::Dark:
        return QStringLiteral("Dark mode is on.");
    default:
        return QStringLiteral("Using your device light/dark setting.");
    }
}

std::optional<QString> resetLinkRedirect() {
    const QUrl base = QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/'));
    if (!base.isValid() || base.scheme().isEmpty())
        return std::nullopt;
    QString out = base.scheme() + QStringLiteral("://") + base.host();
    if (base.port() != -1)
        out += QLatin1Char(':') + QString::number(base.port());
    return out + QLatin1Char('/');
}

// --- SettingsScreenState ---

SettingsScreenState::SettingsScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

SettingsScreenState::SettingsScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

// Both constructors end here, so the watches are the same whichever container is used. The
// callbacks ignore the new value because the getters read it from the container themselves.
void SettingsScreenState::start() {
    watch(themeModeProvider, [this](const auto&) { emit themeChanged(); });
    watch(currentMembershipProvider, [this](const auto&) { emit membershipChanged(); });
    watch(appVersionProvider, [this](const auto&) { emit versionChanged(); });
}

void SettingsScreenState::setInviteToken(const QString& token) {
    assignProperty(this, inviteToken_, token, &SettingsScreenState::inviteTokenChanged);
}

void SettingsScreenState::setInviteFocus(bool on) {
    assignProperty(this, inviteFocus_, on, &SettingsScreenState::inviteFocusChanged);
}

int SettingsScreenState::themeMode() const {
    return static_cast<int>(container().read(themeModeProvider));
}

void SettingsScreenState::setTheme(int mode) {
    container().notifier(themeModeProvider).setMode(mode);
}

// Only decides whether the action is offered; confirmDeleteInventory() checks the admin role
// again, since the membership can change in between.
bool SettingsScreenState::showDelete() const {
    const auto& m = container().read(currentMembershipProvider);
    return m && m->isAdmin();
}

// Without a membership, or with an unnamed one, the word "inventory" stands in for the name. For
// "Main" the line is: Permanently remove “Main” and all contents.
QString SettingsScreenState::deleteSubtitle() const {
    const auto& m = container().read(currentMembershipProvider);
    const QString name = m && !m->organizationName().isEmpty() ? m->organizationName() : QStringLiteral("inventory");
    return QStringLiteral("Permanently remove “") + name + QStringLiteral("” and all contents");
}

QString SettingsScreenState::versionText() const {
    return versionLine(container().read(appVersionProvider));
}

// Any member may leave, so unlike deleting and renaming this needs a membership but no admin role.
bool SettingsScreenState::showLeave() const {
    return container().read(currentMembershipProvider).has_value();
}

QString SettingsScreenState::leaveSubtitle() const {
    const auto& m = container().read(currentMembershipProvider);
    const QString name = m && !m->organizationName().isEmpty() ? m->organizationName() : QStringLiteral("inventory");
    return QStringLiteral("Remove yourself from “") + name + QStringLiteral("”");
}

QString SettingsScreenState::renameSubtitle() const {
    const auto& m = container().read(currentMembershipProvider);
    const QString name = m && !m->organizationName().isEmpty() ? m->organizationName() : QStringLiteral("Inventory");
    return QStringLiteral("Now “") + name + QStringLiteral("”");
}

// This flag and the two below are also locks: each flow returns at once while its own is set. A
// flow that sets one must clear it on every way out where the screen still exists, or the action
// stays blocked.
void SettingsScreenState::setLeaving(bool on) {
    assignProperty(this, leaving_, on, &SettingsScreenState::leavingChanged);
}

void SettingsScreenState::setRenaming(bool on) {
    assignProperty(this, renaming_, on, &SettingsScreenState::renamingChanged);
}

void SettingsScreenState::setDeleting(bool on) {
    assignProperty(this, deleting_, on, &SettingsScreenState::deletingChanged);
}

void SettingsScreenState::createInventory() {
    spawn(showCreateInventoryDialog());
}

QCoro::Task<> SettingsScreenState::clearInventorySelection() {
    const Alive alive(this);
    state::Container& c = container();
    const std::optional<QString> none;
    // The selection is changed first, so lists that reload after the invalidation already see that
    // no inventory is selected. Both steps come before the check on the screen, because other
    // screens depend on them too.
    co_await c.notifier(selectedOrgIdProvider).select(none);
    invalidateInventoryLists(c);
    if (!alive)
        co_return;
    notice(QStringLiteral("No inventory selected"));
    go(QStringLiteral("/home"));
}

QCoro::Task<> SettingsScreenState::confirmDeleteInventory() {
    if (deleting_)
        co_return;
    // Copied rather than referenced as in the getters: another inventory may be current by the
    // time the dialog closes, and the one deleted must be the one the dialog named.
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership)
        co_return;
    if (!membership->isAdmin()) {
        notice(QStringLiteral("Only admins can delete an inventory."));
        co_return;
    }
    // Set before the dialog opens, so a second tap while the question is open cannot start another
    // deletion.
    setDeleting(true);
    const Alive alive(this);
    const QString orgId = membership->organizationId();
    const QString name =
        membership->organizationName().isEmpty() ? QStringLiteral("this inventory") : membership->organizationName();
    QVariantMap args;
    args.insert(QStringLiteral("name"), name);
    const QVariant answer = co_await uiServices().dialogs->open(kDeleteDialog, args);
    if (!alive)
        co_return;
    // Closing the dialog without an answer is an ordinary cancel and says nothing; a wrong word,
    // below, gets a notice because the user did try to confirm.
    if (!answer.isValid() || answer.isNull()) {
        setDeleting(false);
        co_return;
    }
    // Surrounding spaces are forgiven but case is not: " DELETE " passes and "delete" cancels.
    if (answer.toString().trimmed() != QLatin1String("DELETE")) {
        setDeleting(false);
        notice(QStringLiteral("Deletion cancelled (type DELETE exactly)"));
        co_return;
    }
    // Taken while the screen is known to exist, because container() cannot be called on it after
    // the next wait if it has closed. The container itself must outlive the flow.
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(orgRepositoryProvider);
        co_await repo->deleteOrganization(orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The failure is told even if the screen has closed meanwhile; only the flag needs the
        // screen.
        showFailureNotice(QStringLiteral("Could not delete inventory: "), failure);
        if (alive)
            setDeleting(false);
        co_return;
    }
    const std::optional<QString> none;
    // The deleted inventory is deselected before the memberships and lists are refreshed, so a
    // reload does not start from an id that no longer exists. This also runs when the screen is
    // gone, since the selection is shared by the whole app.
    co_await c->notifier(selectedOrgIdProvider).select(none);
    c->invalidate(membershipsProvider);
    invalidateInventoryLists(*c);
    if (!alive)
        co_return;
    setDeleting(false);
    notice(QStringLiteral("Deleted ") + quotedName(name));
    go(QStringLiteral("/home"));
}

QCoro::Task<> SettingsScreenState::leaveInventoryFlow() {
    if (leaving_)
        co_return;
    // A copy, so that the inventory left is the one named in the question even if the current one
    // changes while it is open.
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership)
        co_return;
    setLeaving(true);
    const Alive alive(this);
    const QString name = membership->organizationName();
    const bool confirmed = co_await uiServices().dialogs->confirm(leaveQuestion(name));
    if (!alive)
        co_return;
    if (!confirmed) {
        setLeaving(false);
        co_return;
    }
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        co_await corvane::leaveInventory(*c, *membership);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showFailureNotice(leaveFailureText(failure, name), corvane::errorText(failure));
        if (alive)
            setLeaving(false);
        co_return;
    }
    // Runs before the check on the screen, so lists elsewhere stop showing the inventory's
    // contents even if the user has already navigated away.
    invalidateInventoryLists(*c);
    if (!alive)
        co_return;
    setLeaving(false);
    // The quotes go around a real name only; an unnamed inventory gives: You left this inventory.
    notice(QStringLiteral("You left ") + (name.isEmpty() ? QStringLiteral("this inventory") : quotedName(name)));
    go(QStringLiteral("/home"));
}

QCoro::Task<> SettingsScreenState::renameInventoryFlow() {
    if (renaming_)
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership)
        co_return;
    // Checked before the dialog opens, so someone who is not an admin is told at once instead of
    // after typing a name.
    if (!membership->isAdmin()) {
        notice(QStringLiteral("Only admins can rename an inventory."));
        co_return;
    }
    setRenaming(true);
    const Alive alive(this);
    const QString orgId = membership->organizationId();
    const QString current = membership->organizationName();
    QVariantMap args;
    args.insert(QStringLiteral("name"), current);
    // Lets the dialog limit the input, but the answer is still checked by checkedInventoryName()
    // below, which has the final say.
    args.insert(QStringLiteral("maxLength"), inventoryNameMaxLength);
    const QVariant answer = co_await uiServices().dialogs->open(kRenameDialog, args);
    if (!alive)
        co_return;
    if (!answer.isValid() || answer.isNull()) {
        setRenaming(false);
        co_return;
    }
    QString problem;
    const std::optional<QString> name = checkedInventoryName(answer.toString(), &problem);
    if (!name) {
        setRenaming(false);
        notice(problem);
        co_return;
    }
    // An unchanged name ends the flow quietly, with no backend call and no notice. The comparison
    // is with the name as it was when the dialog opened.
    if (*name == current) {
        setRenaming(false);
        co_return;
    }
    state::Container* c = &container();
    std::exception_ptr failure;
    try {
        auto repo = c->read(orgRepositoryProvider);
        co_await repo->renameOrganization(orgId, *name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showFailureNotice(QStringLiteral("Could not rename inventory: "), failure);
        if (alive)
            setRenaming(false);
        co_return;
    }
    // The sidebar, the home title and the chooser read the name from the memberships.
    c->invalidate(membershipsProvider);
    if (!alive)
        co_return;
    setRenaming(false);
    notice(QStringLiteral("Renamed to ") + quotedName(*name));
}

QCoro::Task<> SettingsScreenState::acceptInviteFlow() {
    if (busy())
        co_return;
    // Clears the message of an earlier success, so it cannot stand beside the error of this
    // attempt.
    setInfoText(QString());
    // The backend judges the token; an empty one is sent as is and refused there.
    const QString token = inviteToken_.trimmed();
    state::Container* c = &container();
    // The lambda is a named local because a coroutine lambda's captures live in the lambda object,
    // not in the coroutine's frame; it has to exist until the awaited step ends. It captures the
    // container and the token but not the screen, so it can finish without it.
    const auto step = [c, token]() -> QCoro::Task<> {
        QList<Membership> before;
        // The old list is used only if the container already holds it; otherwise it counts as
        // empty. It must be read before the invite is accepted, or the new inventory could not be
        // told from the old ones.
        if (c->contains(membershipsProvider.key()))
            before = usableMemberships(c->read(membershipsProvider));
        auto members = c->read(membersRepositoryProvider);
        co_await members->acceptInvite(token);
        const QList<Membership> after = co_await reloadMemberships(*c);
        // Read after the reload, so a choice the user made while the backend was answering is
        // respected.
        const std::optional<QString> selected = c->read(selectedOrgIdProvider);
        const std::optional<QString> next = inventoryToSelectAfterInvite(selected, before, after);
        // The check matters: passing an empty value to select() would clear the selection, as
        // clearInventorySelection() does on purpose.
        if (next)
            co_await c->notifier(selectedOrgIdProvider).select(next);
    };
    if (!co_await attempt(step))
        co_return;
    setInfoText(QStringLiteral("Invite accepted. Open home to use the inventory."));
    // The token is cleared only after success; after a failure it stays for correction or another
    // try.
    setInviteToken(QString());
}

// --- NotificationPrefsCardState ---

NotificationPrefsCardState::NotificationPrefsCardState(QObject* parent) : ScreenState(parent) {
    watch(notificationPreferencesProvider, [this](const auto&) { emit changed(); });
}

NotificationPrefsCardState::NotificationPrefsCardState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    watch(notificationPreferencesProvider, [this](const auto&) { emit changed(); });
}

// Exactly one of loading(), hasData() and a non-empty loadError() holds at a time. A local or
// stored value wins over an error, so a failed reload does not hide preferences that can still be
// shown.
bool NotificationPrefsCardState::loading() const {
    const auto& v = container().read(notificationPreferencesProvider);
    return !local_ && !v.hasValue() && !v.hasError();
}

bool NotificationPrefsCardState::hasData() const {
    return local_ || container().read(notificationPreferencesProvider).hasValue();
}

QString NotificationPrefsCardState::loadError() const {
    const auto& v = container().read(notificationPreferencesProvider);
    if (local_ || v.hasValue() || !v.hasError())
        return {};
    if (!namesMissingSchema(v.error()))
        return QStringLiteral("Could not load preferences: ") + failureSentence(v.error());
    return QStringLiteral("Could not load preferences. If the table is missing, run migration "
                          "20260737000023_notification_preferences.sql.\n\n")
           + v.errorText();
}

// The local value outranks the stored one from the first change on, including a change whose save
// failed. The defaults at the end are for display only; persist() refuses to save until there is
// real data.
NotificationPreferences NotificationPrefsCardState::shown() const {
    if (local_)
        return *local_;
    const auto& v = container().read(notificationPreferencesProvider);
    return v.hasValue() ? v.value() : NotificationPreferences{};
}

// Folds whatever is stored into the two choices the card offers: only "daily" stays daily, and an
// empty or unknown value becomes "weekly".
QString NotificationPrefsCardState::lowStockFrequency() const {
    return shown().lowStockFrequency == QLatin1String("daily") ? QStringLiteral("daily") : QStringLiteral("weekly");
}

void NotificationPrefsCardState::setLowStockEnabled(bool on) {
    // The frequency saved is the one shown ("never" and the like read as weekly).
    const NotificationPreferences next = shown().copyWith(on, lowStockFrequency());
    spawn(persist(next));
}

// Other values are dropped here, because lowStockFrequency() would show them as weekly and hide
// what had been saved.
void NotificationPrefsCardState::setLowStockFrequency(const QString& frequency) {
    if (frequency != QLatin1String("daily") && frequency != QLatin1String("weekly"))
        return;
    const NotificationPreferences next = shown().copyWith(std::nullopt, frequency);
    spawn(persist(next));
}

// copyWith() takes low stock, frequency, job closed and transfer receipt in that order; the empty
// arguments mark the settings this change does not concern.
void NotificationPrefsCardState::setJobClosedEnabled(bool on) {
    const NotificationPreferences next = shown().copyWith(std::nullopt, std::nullopt, on);
    spawn(persist(next));
}

void NotificationPrefsCardState::setTransferReceiptEnabled(bool on) {
    const NotificationPreferences next = shown().copyWith(std::nullopt, std::nullopt, std::nullopt, on);
    spawn(persist(next));
}

QCoro::Task<> NotificationPrefsCardState::persist(NotificationPreferences next) {
    // Without loaded data, shown() returns defaults, and saving a change built on them would
    // overwrite the user's other stored choices. A change made while a save is running is dropped,
    // not queued.
    if (busy() || !hasData())
        co_return;
    // Shown at once, before the backend answers. If the save fails this value stays, so the next
    // change builds on it and sends the failed one again.
    local_ = next;
    setInfoText(QString());
    emit changed();
    state::Container* c = &container();
    // The step returns nothing, so the saved preferences come back through this shared value. It
    // is read only after the step has succeeded.
    auto stored = std::make_shared<NotificationPreferences>();
    const auto step = [c, next, stored]() -> QCoro::Task<> {
        auto repo = c->read(notificationPreferencesRepositoryProvider);
        *stored = co_await repo->save(next);
        c->invalidate(notificationPreferencesProvider);
    };
    if (!co_await attempt(step, &preferencesSaveError)) {
        // The switch stays where the user put it, beside the error.
        co_return;
    }
    // What the repository returned replaces the local guess, so the card shows what was actually
    // stored.
    local_ = *stored;
    setInfoText(QStringLiteral("Saved"));
    emit changed();
}

// --- AccountSettingsCardState ---

AccountSettingsCardState::AccountSettingsCardState(QObject* parent) : ScreenState(parent) {
    watch(currentUserProvider, [this](const auto&) { emit userChanged(); });
}

AccountSettingsCardState::AccountSettingsCardState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    watch(currentUserProvider, [this](const auto&) { emit userChanged(); });
}

// Empty when nobody is signed in, when the metadata has no name, or when the name is only spaces;
// nameLine() treats these cases alike.
QString AccountSettingsCardState::displayName() const {
    const auto& user = container().read(currentUserProvider);
    if (!user)
        return {};
    return user->userMetadata.value(QStringLiteral("display_name")).toString().trimmed();
}

QString AccountSettingsCardState::nameLine() const {
    QString name = displayName();
    if (name.isEmpty())
        return QStringLiteral("No display name");
    // One line on the card, however the name was typed.
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Also collapses runs of spaces, so "Night\r\nshift" first gets two spaces and ends as "Night
    // shift".
    return name.simplified();
}

QString AccountSettingsCardState::email() const {
    const auto& user = container().read(currentUserProvider);
    return user ? user->email : QString();
}

void AccountSettingsCardState::changePassword() {
    if (!busy())
        push(QStringLiteral("/settings/password"));
}

// Runs one account action at a time and shows its failure itself. False covers a failure, another
// action in progress and a card that has gone, so callers simply stop on it and may use their
// members after true. The step is taken by reference and must live in the caller's frame until
// this returns.
template <typename Step>
QCoro::Task<bool> AccountSettingsCardState::busyStep(Step& step) {
    if (busy())
        co_return false;
    setBusy(true);
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the check on the card, so the user hears of the failure even after leaving it.
    if (failure)
        notice(friendlyAuthError(failure));
    if (!alive)
        co_return false;
    setBusy(false);
    co_return !failure;
}

QCoro::Task<> AccountSettingsCardState::editDisplayNameFlow() {
    if (busy())
        co_return;
    const Alive alive(this);
    QVariantMap args;
    args.insert(QStringLiteral("text"), displayName());
    const QVariant answer = co_await uiServices().dialogs->open(kDisplayNameDialog, args);
    if (!alive || !answer.isValid() || answer.isNull())
        co_return;
    const QString name = answer.toString();
    state::Container* c = &container();
    const auto step = [c, name]() -> QCoro::Task<> {
        auto repo = c->read(authRepositoryProvider);
        co_await repo->updateDisplayName(name);
        // Invalidated only after the update has succeeded, so the reload fetches the new name; the
        // watch on the current user then refreshes this card.
        c->invalidate(currentUserProvider);
        // Teammates' lists show the new name too.
        c->invalidate(orgMembersProvider);
    };
    if (!co_await busyStep(step))
        co_return;
    notice(QStringLiteral("Display name updated"));
}

QCoro::Task<> AccountSettingsCardState::emailResetLinkFlow() {
    // Read once, so the link goes to the address shown in the question even if the user data
    // changes while it is open.
    const QString address = email();
    if (address.isEmpty() || busy())
        co_return;
    const Alive alive(this);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Email password reset?");
    ask.message = QStringLiteral("Send a reset link to ") + address
                  + QStringLiteral("?\n\nOpen the link in a browser to set a new password (you will see the New "
                                   "password screen).");
    ask.confirmLabel = QStringLiteral("Send link");
    const bool send = co_await uiServices().dialogs->confirm(ask);
    if (!alive || !send)
        co_return;
    state::Container* c = &container();
    const auto step = [c, address]() -> QCoro::Task<> {
        auto repo = c->read(authRepositoryProvider);
        const std::optional<QString> redirect = resetLinkRedirect();
        co_await repo->requestPasswordReset(address, redirect);
    };
    if (!co_await busyStep(step))
        co_return;
    // Shown for 6 seconds instead of the usual 4, as it is longer and asks the user to look
    // elsewhere.
    notice(QStringLiteral("Reset link sent to ") + address + QStringLiteral(" (check spam too)."), 6000);
}

QCoro::Task<> AccountSettingsCardState::signOutFlow() {
    if (busy())
        co_return;
    const Alive alive(this);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Sign out?");
    ask.message = QStringLiteral("You will need your email and password to sign in again.");
    ask.confirmLabel = QStringLiteral("Sign out");
    state::Container* c = &container();
    const bool out = co_await confirmSignOut(*c, ask);
    if (!alive || !out)
        co_return;
    // First, so the sign-out event finds no recovery in progress.
    c->notifier(passwordRecoveryModeProvider).set(false);
    const auto step = [c]() -> QCoro::Task<> {
        auto repo = c->read(authRepositoryProvider);
        co_await repo->signOut();
    };
    // A failed sign-out leaves the user on this card with the error shown; the sign-in page opens
    // only once the session has really ended.
    if (!co_await busyStep(step))
        co_return;
    go(QStringLiteral("/signin"));
}

}  // namespace corvane
