#pragma once
// "/settings" and "/accept-invite": the theme, the user's inventories (create, clear the
// selection, delete), accepting a pasted invite, the e-mail opt-ins, the account and the
// version. The two cards are states of their own, so each keeps its busy flag and texts.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/settings/notification_preferences.h"
#include "shared/models/membership.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace corvane {

// The inventory to select after an invite was accepted: the one newly joined, and only when
// nothing is selected (a selected inventory stays selected).
std::optional<QString> inventoryToSelectAfterInvite(const std::optional<QString>& selected,
                                                    const QList<Membership>& before, const QList<Membership>& after);

// The theme's line under the segmented choice.
QString themeModeLine(int mode);

class SettingsScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString inviteToken READ inviteToken WRITE setInviteToken NOTIFY inviteTokenChanged)
    // Given by the route: "/accept-invite" focuses the token input.
    Q_PROPERTY(bool inviteFocus READ inviteFocus WRITE setInviteFocus NOTIFY inviteFocusChanged)
    // ThemeMode.System, Light or Dark.
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeChanged)
    Q_PROPERTY(QString themeLine READ themeLine NOTIFY themeChanged)
    Q_PROPERTY(bool showDelete READ showDelete NOTIFY membershipChanged)
    Q_PROPERTY(QString deleteSubtitle READ deleteSubtitle NOTIFY membershipChanged)
    // A deletion (its dialog included) runs: the entry takes no second start.
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionChanged)
    // Any member may leave the selected inventory; admins may rename it.
    Q_PROPERTY(bool showLeave READ showLeave NOTIFY membershipChanged)
    Q_PROPERTY(QString leaveSubtitle READ leaveSubtitle NOTIFY membershipChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
    Q_PROPERTY(bool showRename READ showRename NOTIFY membershipChanged)
    Q_PROPERTY(QString renameSubtitle READ renameSubtitle NOTIFY membershipChanged)
    Q_PROPERTY(bool renaming READ renaming NOTIFY renamingChanged)

public:
    explicit SettingsScreenState(QObject* parent = nullptr);
    SettingsScreenState(state::Container* container, QObject* parent);

    QString inviteToken() const { return inviteToken_; }
    void setInviteToken(const QString& token);
    bool inviteFocus() const { return inviteFocus_; }
    void setInviteFocus(bool on);
    int themeMode() const;
    QString themeLine() const { return themeModeLine(themeMode()); }
    bool showDelete() const;
    QString deleteSubtitle() const;
    bool deleting() const { return deleting_; }
    QString versionText() const;
    bool showLeave() const;
    QString leaveSubtitle() const;
    bool leaving() const { return leaving_; }
    bool showRename() const { return showDelete(); }
    QString renameSubtitle() const;
    bool renaming() const { return renaming_; }

    Q_INVOKABLE void setTheme(int mode);
    Q_INVOKABLE void createInventory();
    Q_INVOKABLE void clearSelection() { spawn(clearInventorySelection()); }
    Q_INVOKABLE void deleteInventory() { spawn(confirmDeleteInventory()); }
    Q_INVOKABLE void acceptInvite() { spawn(acceptInviteFlow()); }
    Q_INVOKABLE void leaveInventory() { spawn(leaveInventoryFlow()); }
    Q_INVOKABLE void renameInventory() { spawn(renameInventoryFlow()); }

    QCoro::Task<> clearInventorySelection();
    QCoro::Task<> leaveInventoryFlow();
    QCoro::Task<> renameInventoryFlow();
    QCoro::Task<> confirmDeleteInventory();
    QCoro::Task<> acceptInviteFlow();

signals:
    void inviteTokenChanged();
    void inviteFocusChanged();
    void themeChanged();
    void membershipChanged();
    void deletingChanged();
    void versionChanged();
    void leavingChanged();
    void renamingChanged();

private:
    void start();
    void setDeleting(bool on);
    void setLeaving(bool on);
    void setRenaming(bool on);

    QString inviteToken_;
    bool inviteFocus_ = false;
    bool deleting_ = false;
    bool leaving_ = false;
    bool renaming_ = false;
};

// The e-mail opt-ins: each change is saved at once; the local copy keeps what the user chose,
// even when saving failed.
class NotificationPrefsCardState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool lowStockEnabled READ lowStockEnabled NOTIFY changed)
    // "daily" or "weekly" (anything else stored shows as weekly).
    Q_PROPERTY(QString lowStockFrequency READ lowStockFrequency NOTIFY changed)
    Q_PROPERTY(bool jobClosedEnabled READ jobClosedEnabled NOTIFY changed)
    Q_PROPERTY(bool transferReceiptEnabled READ transferReceiptEnabled NOTIFY changed)

public:
    explicit NotificationPrefsCardState(QObject* parent = nullptr);
    NotificationPrefsCardState(state::Container* container, QObject* parent);

    bool loading() const;
    bool hasData() const;
    QString loadError() const;
    bool lowStockEnabled() const { return shown().lowStockEnabled; }
    QString lowStockFrequency() const;
    bool jobClosedEnabled() const { return shown().jobClosedEnabled; }
    bool transferReceiptEnabled() const { return shown().transferReceiptEnabled; }

    Q_INVOKABLE void setLowStockEnabled(bool on);
    Q_INVOKABLE void setLowStockFrequency(const QString& frequency);
    Q_INVOKABLE void setJobClosedEnabled(bool on);
    Q_INVOKABLE void setTransferReceiptEnabled(bool on);

    // Saves `next` as the user's preferences; ignored while a save runs.
    QCoro::Task<> persist(NotificationPreferences next);

signals:
    void changed();

private:
    NotificationPreferences shown() const;
    std::optional<NotificationPreferences> local_;
};

// The signed-in identity: display name, password, reset link, sign-out.
class AccountSettingsCardState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // Trimmed; empty when there is none.
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    // The name on one line, or "No display name".
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY userChanged)
    Q_PROPERTY(QString email READ email NOTIFY userChanged)
    Q_PROPERTY(QString emailLine READ emailLine NOTIFY userChanged)

public:
    explicit AccountSettingsCardState(QObject* parent = nullptr);
    AccountSettingsCardState(state::Container* container, QObject* parent);

    QString displayName() const;
    QString nameLine() const;
    QString email() const;
    QString emailLine() const { return email().isEmpty() ? QStringLiteral("—") : email(); }

    Q_INVOKABLE void editDisplayName() { spawn(editDisplayNameFlow()); }
    Q_INVOKABLE void changePassword();
    Q_INVOKABLE void emailResetLink() { spawn(emailResetLinkFlow()); }
    Q_INVOKABLE void signOut() { spawn(signOutFlow()); }

    QCoro::Task<> editDisplayNameFlow();
    QCoro::Task<> emailResetLinkFlow();
    QCoro::Task<> signOutFlow();

signals:
    void userChanged();

private:
    // Busy around `step`; a failure becomes a notice through friendlyAuthError. True when it
    // succeeded and the card still exists.
    template <typename Step>
    QCoro::Task<bool> busyStep(Step& step);
};

// The address a reset link leads back to: the application's base address reduced to
// scheme, host and an explicit port ("file:///" on the desktop); none when it cannot be read.
std::optional<QString> resetLinkRedirect();

}  // namespace corvane
