// The settings screen's pure rules: which inventory an accepted invite selects, the theme
// line, the version line and the reset link's address.

#include "core/app_version.h"
#include "core/theme/theme_mode.h"
#include "data/settings/alert_email.h"
#include "features/settings/settings_screen.h"

#include <QCoreApplication>
#include <QTest>

using namespace corvane;

namespace {

// The membership's id is derived from the inventory's, so in("a") has the id "m-a" in both the
// before and the after list. User and role are the same throughout and play no part in the cases.
Membership in(const QString& org) {
    return Membership::fromMap({{"id", "m-" + org}, {"organization_id", org}, {"user_id", "u"}, {"role", "staff"}});
}

// Keeps the given order, which matters because some cases turn on which membership comes first or
// last.
QList<Membership> list(const QStringList& orgs) {
    QList<Membership> out;
    for (const QString& o : orgs)
        out << in(o);
    return out;
}

}  // namespace

class TstSettingsRules : public QObject {
    Q_OBJECT
private slots:
    void selectionAfterInvite_data() {
        QTest::addColumn<QString>("selected");  // empty: none
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("chosen");  // empty: nothing selected
        // The backend lists memberships in no fixed order: the new one may come first.
        QTest::newRow("none selected, joined first in the list") << "" << QStringList{"a", "b"}
                                                                 << QStringList{"new", "a", "b"} << "new";
        // With an empty list before, the sole membership after it counts as new and is chosen.
        QTest::newRow("none selected, first inventory") << "" << QStringList{} << QStringList{"new"} << "new";
        // An empty result means "leave the selection alone", not "clear it": "new" is there, yet
        // "a" stays selected.
        QTest::newRow("selected one stays") << "a" << QStringList{"a"} << QStringList{"new", "a"} << "";
        // "gone" is in neither list, but having a selection is enough to keep the invite from
        // changing it.
        QTest::newRow("selection naming no membership stays") << "gone" << QStringList{"a"}
                                                               << QStringList{"a", "new"} << "";
        // Both lists are equal, so there is no difference to pick from and the choice falls on the
        // last entry, "b".
        QTest::newRow("nothing new (already a member): the last") << "" << QStringList{"a", "b"}
                                                                  << QStringList{"a", "b"} << "b";
        QTest::newRow("no memberships") << "" << QStringList{} << QStringList{} << "";
    }
    void selectionAfterInvite() {
        QFETCH(QString, selected);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, chosen);
        // The table writes "none" as an empty text; the rule must get a real nullopt, not an
        // inventory with an empty id.
        const std::optional<QString> sel = selected.isEmpty() ? std::nullopt : std::optional<QString>(selected);
        const std::optional<QString> got = inventoryToSelectAfterInvite(sel, list(before), list(after));
        QCOMPARE(got.value_or(QString()), chosen);
    }

    // The screen test compares the same three sentences, so a change of wording touches both.
    void themeLine() {
        QCOMPARE(themeModeLine(ThemeModes::System), QStringLiteral("Using your device light/dark setting."));
        QCOMPARE(themeModeLine(ThemeModes::Light), QStringLiteral("Light mode is on."));
        QCOMPARE(themeModeLine(ThemeModes::Dark), QStringLiteral("Dark mode is on."));
    }

    void versionLineStates() {
        using V = state::AsyncValue<AppVersion>;
        AppVersion v;
        v.version = QStringLiteral("0.1.0");
        v.buildNumber = QStringLiteral("7");
        QCOMPARE(versionLine(V::data(v)), QStringLiteral("Version 0.1.0 (7)"));
        QCOMPARE(versionLine(V::loading()), QStringLiteral("Version …"));
        // The exception's own text, "x", must not reach the line.
        QCOMPARE(versionLine(V::failure(std::make_exception_ptr(std::runtime_error("x")))),
                 QStringLiteral("Version unavailable"));
    }

    void versionFromTheProcess() {
        // Without a version announced, the one built in.
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(readAppVersion().version, QStringLiteral(CORVANE_VERSION));
        // The application version belongs to the whole process and stays "0.1.0" after this test,
        // so a later test that needs another must set it.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        const AppVersion v = readAppVersion();
        QCOMPARE(v.version, QStringLiteral("0.1.0"));
        // The build number differs between builds, so it is only required to be there, and the
        // label is then checked against whatever it was.
        QVERIFY(!v.buildNumber.isEmpty());
        QCOMPARE(v.label(), QStringLiteral("0.1.0 (") + v.buildNumber + ")");
    }

    void alertHtmlEscape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << "M8 bolts" << "M8 bolts";
        // Also pins the order of replacement: escaping "&" after "<" would turn "<b>" into
        // "&amp;lt;b&amp;gt;".
        QTest::newRow("markup") << "<b>Bolt</b>" << "&lt;b&gt;Bolt&lt;/b&gt;";
        // Both kinds of quote are escaped, so the text also fits inside a quoted attribute.
        QTest::newRow("quotes") << "12\" \"pipe\" O'Neil" << "12&quot; &quot;pipe&quot; O&#39;Neil";
        // An entity typed by a user stays text, not the character it names.
        QTest::newRow("ampersand first") << "&lt; A&B" << "&amp;lt; A&amp;B";
        QTest::newRow("script") << "<script>alert('x')</script>" << "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
        QTest::newRow("empty") << "" << "";
    }
    void alertHtmlEscape() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(escapeAlertHtml(text), html);
    }

    // If there were no address at all, value_or() would give an empty text and the comparison
    // would fail.
    void resetRedirectOnTheDesktop() { QCOMPARE(resetLinkRedirect().value_or(QString()), QStringLiteral("file:///")); }
};

// Runs with a core application only, so the rules tested here must not need a window or a screen.
QTEST_GUILESS_MAIN(TstSettingsRules)
#include "tst_settings_rules.moc"
