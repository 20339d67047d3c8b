// The team screen's pure rules: the wording of backend refusals, who counts as the last admin,
// each member menu as a viewer sees it, and the pending invite line.

#include "features/members/members_screens.h"

#include <QTest>

using namespace corvane;

namespace {

Membership member(const QString& id, const QString& role, const QString& userId = {}) {
    return Membership::fromMap({{"id", id}, {"organization_id", "org"}, {"user_id", userId.isEmpty() ? id : userId},
                                {"role", role}, {"email", id + "@example.com"}});
}

PendingInvite invite(const QString& role, const QDateTime& expiresAt) {
    return PendingInvite::fromMap({{"id", "i1"}, {"email", "a@example.com"}, {"role", role},
                                   {"expires_at", expiresAt.toUTC().toString(Qt::ISODateWithMs)}});
}

QString menuText(const QVariantList& entries) {
    QStringList parts;
    for (const QVariant& e : entries) {
        const QVariantMap m = e.toMap();
        parts << m.value("value").toString() + (m.value("enabled").toBool() ? "" : "(off)");
    }
    return parts.join(' ');
}

}  // namespace

class TstMembersRules : public QObject {
    Q_OBJECT
private slots:
    void friendlyError_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("last admin") << "PostgrestException(message: last_admin, code: P0001)"
                                    << "Cannot remove or demote the last admin.";
        QTest::newRow("already member") << "already_member" << "That person is already a member.";
        QTest::newRow("forbidden") << "forbidden (P0001)" << "You do not have permission for that action.";
        // The first match wins: a text naming two codes reads as the earlier rule.
        QTest::newRow("last admin before forbidden") << "forbidden: last_admin" << "Cannot remove or demote the last admin.";
        QTest::newRow("other text unchanged") << "invite_expired" << "invite_expired";
        QTest::newRow("empty") << "" << "";
    }
    void friendlyError() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(friendlyTeamError(text), shown);
    }

    void lastAdmin() {
        const Membership a = member("a", "admin"), b = member("b", "admin"), s = member("s", "staff");
        QVERIFY(isLastAdmin(a, {a, s}));
        QVERIFY(!isLastAdmin(a, {a, b, s}));
        QVERIFY(!isLastAdmin(s, {a, s}));
        // A list that does not hold the admin (it failed or is loading) protects them too.
        QVERIFY(isLastAdmin(a, {}));
    }

    // viewer role × member role × last admin × self, for a viewer who may manage the team.
    void menu_data() {
        QTest::addColumn<bool>("viewerIsAdmin");
        QTest::addColumn<bool>("memberIsAdmin");
        QTest::addColumn<bool>("lastAdmin");
        QTest::addColumn<bool>("self");
        QTest::addColumn<QString>("entries");
        QTest::newRow("admin on staff") << true << false << false << false << "permissions make_admin remove";
        QTest::newRow("admin on other admin of two") << true << true << false << false << "make_staff remove";
        QTest::newRow("admin on the last admin (self)") << true << true << true << true << "_(off)";
        QTest::newRow("admin on self, two admins") << true << true << false << true << "make_staff remove";
        QTest::newRow("staff manager on staff") << false << false << false << false << "permissions remove";
        // Hidden: the backend refuses a staff manager touching an admin.
        QTest::newRow("staff manager on admin of two") << false << true << false << false << "";
        QTest::newRow("staff manager on the last admin") << false << true << true << false << "_(off)";
        // Hidden: staff may not grant themselves permissions.
        QTest::newRow("staff manager on self") << false << false << false << true << "remove";
    }
    void menu() {
        QFETCH(bool, viewerIsAdmin);
        QFETCH(bool, memberIsAdmin);
        QFETCH(bool, lastAdmin);
        QFETCH(bool, self);
        QFETCH(QString, entries);
        const QVariantList menu = memberMenuEntries({viewerIsAdmin, memberIsAdmin, lastAdmin, self});
        QCOMPARE(menuText(menu), entries);
        // "remove" reads "Leave inventory" on the viewer's own row.
        for (const QVariant& e : menu) {
            const QVariantMap m = e.toMap();
            if (m.value("value") == "remove")
                QCOMPARE(m.value("text").toString(), self ? QString("Leave inventory") : QString("Remove from inventory"));
        }
    }

    void inviteLine() {
        const QDateTime soon = QDateTime(QDate(2031, 3, 4), QTime(12, 0));
        QCOMPARE(pendingInviteLine(invite("staff", soon)), QStringLiteral("Staff · Expires Mar 4, 2031"));
        const PendingInvite past = invite("admin", QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(past.isExpired());
        QCOMPARE(pendingInviteLine(past), QStringLiteral("Admin · Expired"));
    }

    void emailErrorText() {
        QVERIFY(inviteEmailErrorText("email_not_configured").startsWith("email_not_configured — deploy Edge Function"));
        QCOMPARE(inviteEmailErrorText("send_failed:550"), QStringLiteral("send_failed:550"));
    }
};

QTEST_GUILESS_MAIN(TstMembersRules)
#include "tst_members_rules.moc"
