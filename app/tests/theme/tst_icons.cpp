// Material icons by name: the generated table, unknown names, and every icon the QML asks
// for, read from the sources, resolving; no Unicode symbol stands in for an icon.

#include "core/ui/icons.h"
#include "qml_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;

namespace {

// One QML source held in memory: the path is kept beside the text so a failing check can say which
// file the match came from.
struct QmlFile {
    QString path;
    QString text;
};

// Walks the app's source directory recursively on each call. Files come in the order the directory
// iterator yields them, and one that cannot be opened is left out without a message.
QList<QmlFile> qmlSources() {
    QList<QmlFile> files;
    QDirIterator it(QStringLiteral(CORVANE_APP_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The test is on the whole path, so QML kept with the tests at any depth is not held to
        // the rules for the views.
        if (path.contains(QLatin1String("/tests/")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.append({path, QString::fromUtf8(f.readAll())});
    }
    return files;
}

}  // namespace

class TstIcons : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so a stray warning fails the row that
    // caused it. A test that expects a warning must announce it with ignoreMessage beforehand.
    void init() { test::failOnAnyWarning(); }

    // The rows sit at the edges of a lookup by name: the ends of the list, a name cut short
    // ("zoom_ou"), a name running on ("mail_outline_x") and the wrong case.
    void namesResolve_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("codepoint");  // 0: no such icon
        QTest::newRow("mail") << "mail" << 0xe158u;
        QTest::newRow("inventory_2") << "inventory_2" << 0xe1a1u;
        QTest::newRow("qr_code_scanner") << "qr_code_scanner" << 0xf206u;
        QTest::newRow("a name starting with a digit") << "10k" << 0xe951u;
        QTest::newRow("the last name of the list") << "zoom_out_map" << 0xe56bu;
        QTest::newRow("a prefix of a name") << "zoom_ou" << 0u;
        QTest::newRow("a name with more after it") << "mail_outline_x" << 0u;
        QTest::newRow("after every name") << "zzz" << 0u;
        QTest::newRow("unknown") << "no_such_icon" << 0u;
        QTest::newRow("upper case is not a name") << "Mail" << 0u;
        QTest::newRow("empty") << "" << 0u;
    }
    void namesResolve() {
        QFETCH(QString, name);
        QFETCH(uint, codepoint);
        const auto found = Icons::codepoint(name);
        // Presence is compared first, so a row with 0 passes on an empty optional and the value is
        // read just when there is one.
        QCOMPARE(found.has_value(), codepoint != 0);
        if (found)
            QCOMPARE(uint(*found), codepoint);
    }

    void unknownNameDrawsNothingAndWarns() {
        // Has to be set before the call that warns. It also fails the test when the warning does
        // not come, so both halves of the behaviour are checked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no Material icon named.*no_such_icon")));
        QCOMPARE(Icons::instance()->glyph(QStringLiteral("no_such_icon")), QString());
        QCOMPARE(Icons::instance()->glyph(QStringLiteral("mail")), QString(QChar(0xe158)));
    }

    void fontIsInTheResources() {
        QCOMPARE(Icons::family(), QStringLiteral("Material Icons"));
    }

    // Literal names in `Icon { name: ... }`, `FieldIcon { name: ... }` and `iconName: ...`
    // (both branches of a conditional included).
    void everyNameInTheViewsResolves() {
        // The capture runs to the end of the line, a semicolon or a closing brace, so `Icon {
        // name: open ? "folder" : "mail" }` yields the whole conditional, from which `literal`
        // then takes folder and mail. A name placed after a nested block inside the braces is not
        // reached.
        static const QRegularExpression iconBlock(QStringLiteral("(?:^|\\W)(?:Field)?Icon\\s*\\{[^{}]*?\\bname:\\s*([^\\n;}]+)"));
        static const QRegularExpression iconNameProperty(QStringLiteral("\\biconName:\\s*([^\\n;}]+)"));
        static const QRegularExpression literal(QStringLiteral("\"([^\"]*)\""));
        int checked = 0;
        QStringList unknown;
        for (const QmlFile& file : qmlSources()) {
            for (const auto* re : {&iconBlock, &iconNameProperty}) {
                auto matches = re->globalMatch(file.text);
                while (matches.hasNext()) {
                    auto names = literal.globalMatch(matches.next().captured(1));
                    while (names.hasNext()) {
                        const QString name = names.next().captured(1);
                        ++checked;
                        // An empty literal counts as seen but is not reported.
                        if (!name.isEmpty() && !Icons::codepoint(name))
                            unknown << QStringLiteral("%1: %2").arg(file.path, name);
                    }
                }
            }
        }
        // Without this, a wrong source directory or a pattern that stopped matching would leave
        // `unknown` empty and the test would pass having looked at nothing.
        QVERIFY2(checked > 0, "no icon names found in the views: the scan is broken");
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1Char('\n'))));
    }

    // Arrows, technical and geometric symbols, dingbats: what a glyph standing in for an icon
    // would be drawn with.
    void noSymbolStandsInForAnIcon() {
        static const QRegularExpression symbol(QStringLiteral("\\b(?:text|glyph):\\s*\"[^\"]*[\\x{2190}-\\x{21FF}\\x{2300}-\\x{23FF}\\x{25A0}-\\x{27BF}\\x{2B00}-\\x{2BFF}]"));
        static const QRegularExpression escaped(QStringLiteral("\\b(?:text|glyph):\\s*\"[^\"]*\\\\u(?:21|23|25|26|27|2B)[0-9A-Fa-f]{2}"));
        QStringList found;
        for (const QmlFile& file : qmlSources()) {
            for (const auto* re : {&symbol, &escaped}) {
                auto m = re->globalMatch(file.text);
                while (m.hasNext())
                    found << QStringLiteral("%1: %2").arg(file.path, m.next().captured(0));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstIcons)
#include "tst_icons.moc"
