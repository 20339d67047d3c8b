#pragma once
// "/members": who belongs to the selected inventory and, for those allowed, invites, roles,
// staff permissions, removal and leaving. The menu rules and the error wording are pure
// functions; MembersScreenState follows the members, the invites and the viewer's rights.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/members/members_repository.h"
#include "shared/models/membership.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// A backend refusal in the team's words; any other text unchanged.
QString friendlyTeamError(const QString& textForm);
// A failure in the team's words: those three refusals as above (a refusal that names the
// missing permission says which), anything else as its plain sentence.
QString friendlyTeamError(std::exception_ptr failure);

// Whether `member` is an admin while the list holds fewer than two admins.
bool isLastAdmin(const Membership& member, const QList<Membership>& members);

struct MemberMenuRules {
    bool viewerIsAdmin = false;
    bool memberIsAdmin = false;
    bool lastAdmin = false;
    bool isSelf = false;
};
// The entries of a member's menu for a viewer who may manage the team, in order:
// [{value, text, enabled}]. Entries the backend would refuse are left out.
QVariantList memberMenuEntries(const MemberMenuRules& rules);

// "Staff · Expires Jan 2, 2027" or "Admin · Expired".
QString pendingInviteLine(const PendingInvite& invite);

// The e-mail error text stored for a code.
QString inviteEmailErrorText(const QString& code);
// The text of the "Invite email failed" dialog.
QString inviteEmailFailureMessage(const QString& email, const QString& error);
// Said when an address already had an open invite: it was sent again and stays valid.
QString reissuedInviteSentence(const QString& email);
// The token box's explanation.
QString inviteTokenHelpText();

class MembersScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY membershipChanged)
    Q_PROPERTY(QString title READ title NOTIFY membershipChanged)
    Q_PROPERTY(QString inventoryName READ inventoryName NOTIFY membershipChanged)
    Q_PROPERTY(QString introText READ introText NOTIFY membershipChanged)
    Q_PROPERTY(bool canInvite READ canInvite NOTIFY membershipChanged)
    Q_PROPERTY(bool canManage READ canManage NOTIFY membershipChanged)
    Q_PROPERTY(bool viewerIsAdmin READ viewerIsAdmin NOTIFY membershipChanged)

    // [{id, label, title, subtitle, initial, roleLabel, busy, menu: [{value, text, enabled}]}]
    Q_PROPERTY(QVariantList memberRows READ memberRows NOTIFY membersChanged)
    Q_PROPERTY(bool membersLoading READ membersLoading NOTIFY membersChanged)
    Q_PROPERTY(QString membersError READ membersError NOTIFY membersChanged)
    Q_PROPERTY(bool membersEmpty READ membersEmpty NOTIFY membersChanged)

    // Viewers without the manage right leave here (managers through their own row's menu).
    Q_PROPERTY(bool showLeave READ showLeave NOTIFY membershipChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)

    // [{id, email, line, expired, busy, hasToken}], newest first. `hasToken`: a token of the
    // invite was issued on this screen and can be copied (the backend keeps only hashes).
    Q_PROPERTY(QVariantList inviteRows READ inviteRows NOTIFY invitesChanged)
    Q_PROPERTY(bool invitesLoading READ invitesLoading NOTIFY invitesChanged)
    Q_PROPERTY(QString invitesError READ invitesError NOTIFY invitesChanged)
    Q_PROPERTY(bool invitesEmpty READ invitesEmpty NOTIFY invitesChanged)

    // The invite form; `busy` and `errorText` (the form error) come from the base.
    Q_PROPERTY(QString inviteEmail READ inviteEmail WRITE setInviteEmail NOTIFY inviteChanged)
    Q_PROPERTY(QString inviteRole READ inviteRole WRITE setInviteRole NOTIFY inviteChanged)
    Q_PROPERTY(QString lastToken READ lastToken NOTIFY inviteChanged)
    Q_PROPERTY(QString lastInvitedEmail READ lastInvitedEmail NOTIFY inviteChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY inviteChanged)
    // "Invite created for a@b.c".
    Q_PROPERTY(QString tokenBoxTitle READ tokenBoxTitle NOTIFY inviteChanged)
    Q_PROPERTY(QString tokenHelpText READ tokenHelpText CONSTANT)
    // The box after an invite: with its token, or with the e-mail error when none came back.
    Q_PROPERTY(bool showTokenBox READ showTokenBox NOTIFY inviteChanged)

public:
    explicit MembersScreenState(QObject* parent = nullptr);
    MembersScreenState(state::Container* container, QObject* parent);

    bool hasMembership() const { return membership_.has_value(); }
    QString title() const;
    QString inventoryName() const;
    QString introText() const;
    bool canInvite() const { return membership_ && membership_->canInviteMembers(); }
    bool canManage() const { return membership_ && membership_->canManageTeam(); }
    bool viewerIsAdmin() const { return membership_ && membership_->isAdmin(); }

    QVariantList memberRows() const { return memberRows_; }
    bool membersLoading() const { return membersLoading_; }
    QString membersError() const { return membersError_; }
    bool membersEmpty() const { return membersLoaded_ && members_.isEmpty() && membersError_.isEmpty(); }
    const QList<Membership>& members() const { return members_; }

    bool showLeave() const { return membership_.has_value() && !canManage(); }
    bool leaving() const { return leaving_; }

    QVariantList inviteRows() const { return inviteRows_; }
    bool invitesLoading() const { return invitesLoading_; }
    QString invitesError() const { return invitesError_; }
    bool invitesEmpty() const { return invitesLoaded_ && invites_.isEmpty() && invitesError_.isEmpty(); }

    QString inviteEmail() const { return inviteEmail_; }
    void setInviteEmail(const QString& email);
    QString inviteRole() const { return inviteRole_; }
    void setInviteRole(const QString& role);
    QString lastToken() const { return lastToken_; }
    QString lastInvitedEmail() const { return lastInvitedEmail_; }
    QString emailError() const { return emailError_; }
    QString tokenBoxTitle() const;
    QString tokenHelpText() const { return inviteTokenHelpText(); }
    bool showTokenBox() const { return !lastToken_.isEmpty() || !emailError_.isEmpty(); }

    // The entries of a member's menu as this viewer sees it (empty without the manage right).
    QVariantList menuFor(const Membership& member) const;

    // The members and the invites.
    void refresh();
    // The refresh button and pulling the list: the viewer's rights as well.
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void invite() { spawn(inviteFlow()); }
    Q_INVOKABLE void cancelInvite(const QString& inviteId) { spawn(cancelInviteFlow(inviteId)); }
    // A member menu's choice: "permissions", "make_admin", "make_staff" or "remove".
    Q_INVOKABLE void memberAction(const QString& membershipId, const QString& value);
    Q_INVOKABLE void copyToken();
    Q_INVOKABLE void copyEmailError();
    // A pending invite's row: copy the token issued here, or issue a further one and mail it
    // (earlier tokens stay valid).
    Q_INVOKABLE void copyInviteToken(const QString& inviteId);
    Q_INVOKABLE void resendInvite(const QString& inviteId) { spawn(resendInviteFlow(inviteId)); }
    Q_INVOKABLE void leaveInventory() { spawn(leaveFlow()); }

    QCoro::Task<> inviteFlow();
    QCoro::Task<> resendInviteFlow(QString inviteId);
    QCoro::Task<> leaveFlow();
    QCoro::Task<> cancelInviteFlow(QString inviteId);
    QCoro::Task<> changeRole(QString membershipId, QString role);
    QCoro::Task<> removeMemberFlow(QString membershipId);

signals:
    void membershipChanged();
    void membersChanged();
    void invitesChanged();
    void inviteChanged();
    void leavingChanged();

private:
    // Creates (or re-issues) the invite, mails it and shows the outcome; busy meanwhile.
    QCoro::Task<> issueInvite(Membership membership, QString email, QString role, bool fromForm);
    void start();
    void readMembership();
    void readMembers();
    void readInvites();
    void rebuildMemberRows();
    void rebuildInviteRows();
    std::optional<Membership> memberById(const QString& id) const;
    void setMemberBusy(const QString& id, bool on);
    // After a member's role change or removal: the row is free again; a failure is shown and
    // false returned, a success reloads the team.
    bool settleMemberCall(const QString& membershipId, std::exception_ptr failure);
    void setInviteBusy(const QString& id, bool on);

    std::optional<Membership> membership_;
    QString viewerUserId_;
    QList<Membership> members_;
    bool membersLoading_ = true;
    bool membersLoaded_ = false;
    QString membersError_;
    QVariantList memberRows_;
    QList<PendingInvite> invites_;
    bool invitesLoading_ = true;
    bool invitesLoaded_ = false;
    QString invitesError_;
    QVariantList inviteRows_;
    // Members and invites whose change or cancel is on its way: their controls wait.
    QSet<QString> busyMembers_;
    bool confirmingRemoval_ = false;  // the removal question is open
    QSet<QString> busyInvites_;

    QString inviteEmail_;
    QString inviteRole_ = QStringLiteral("staff");
    QString lastToken_;
    QString lastInvitedEmail_;
    QString emailError_;
    bool reissued_ = false;
    // Tokens issued while the screen is open, by invite id (the newest of each).
    QHash<QString, QString> issuedTokens_;
    bool leaving_ = false;
};

// Copies a text for QML (the invite e-mail error dialog) and shows a notice.
class TeamClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void copy(const QString& text, const QString& noticeText);
};

}  // namespace corvane
