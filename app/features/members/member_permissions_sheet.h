#pragma once
// The sheet that edits a staff member's eight permissions. It works on a copy: nothing
// changes until "Save permissions" succeeds, and closing it discards the copy.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "shared/models/membership.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// The permission keys with their switch labels, in the order the sheet shows them.
const QList<QPair<QString, QString>>& staffPermissionSwitches();

// The sheet's arguments for a member: {member: {id, label, permissions}}.
QVariantMap permissionsSheetArgs(const Membership& member);

class MemberPermissionsSheetState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // {id, label, permissions (key → bool)}, set once when the sheet opens.
    Q_PROPERTY(QVariantMap member READ member WRITE setMember NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // [{key, label, on}] of the copy.
    Q_PROPERTY(QVariantList switches READ switches NOTIFY changed)

public:
    using ScreenState::ScreenState;

    QVariantMap member() const { return member_; }
    void setMember(const QVariantMap& member);
    QString title() const;
    QVariantList switches() const;
    const MemberPermissions& copy() const { return copy_; }

    // Changes only the copy; ignored while saving.
    Q_INVOKABLE void toggle(const QString& key, bool on);
    Q_INVOKABLE void save() { spawn(saveAndForget()); }
    // True when the copy was stored (the sheet then closes).
    QCoro::Task<bool> saveFlow();

signals:
    void changed();
    void saved();

private:
    QCoro::Task<> saveAndForget() { co_await saveFlow(); }
    QVariantMap member_;
    MemberPermissions copy_;
};

// Admins: the notice "Admins always have full access." and no sheet. Otherwise opens the sheet
// and completes when it closes.
QCoro::Task<void> showMemberPermissionsSheet(Membership member);

}  // namespace corvane
