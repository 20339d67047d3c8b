// The configuration error page: exact text, margins, centring, and the extra line for an
// unusable address. Loads offscreen and fails on any QML warning.

#include "qml_fixture.h"

#include <QQuickItem>
#include <QTest>

using corvane::test::QmlFixture;

namespace {
// Compares what the loaded QML shows with text written out here, so a change of wording in the
// page has to be repeated in this constant. Each test loads its QML through a fixture of its own,
// finds the label by the name configErrorText and reads its properties. The warning check is armed
// in init, which Qt Test runs before each test and each data row, so it is in force before
// anything loads.
const QString kMessage = QStringLiteral(
    "Missing SUPABASE_URL or SUPABASE_ANON_KEY.\nCopy .env.example to .env, then run "
    "scripts/build_web_release.ps1 (or copy .env to assets/env).");
}

class TstConfigPage : public QObject {
    Q_OBJECT
private slots:
    void init() { corvane::test::failOnAnyWarning(); }

    void showsTheExactText_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing value") << QString() << kMessage;
        // A present but unusable address heads the page; it is not "Missing".
        QTest::newRow("unusable address")
            << QStringLiteral("SUPABASE_URL is malformed: <b>localhost</b>")
            << QStringLiteral("SUPABASE_URL is malformed: <b>localhost</b>\nCorrect it in .env, then run "
                              "scripts/build_web_release.ps1 (or copy .env to assets/env).");
    }
    void showsTheExactText() {
        QFETCH(QString, problem);
        QFETCH(QString, text);
        QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("ConfigErrorPage.qml"), {{QStringLiteral("problem"), problem}}));
        auto* label = fixture.find<QQuickItem>(QStringLiteral("configErrorText"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), text);
        // The value as written shows as typed, never as markup.
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(label->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
        QCOMPARE(label->property("verticalAlignment").toInt(), int(Qt::AlignVCenter));
        // 24 logical pixels on every side of the 800 × 600 page.
        QCOMPARE(label->x(), 24.0);
        QCOMPARE(label->y(), 24.0);
        QCOMPARE(label->width(), 800.0 - 48);
        QCOMPARE(label->height(), 600.0 - 48);
    }

    // The whole bare application as start-up shows it.
    void applicationWindowLoads() {
        QmlFixture fixture;
        QObject* window = fixture.load(QStringLiteral("ConfigErrorApp.qml"));
        QVERIFY(window);
        QCOMPARE(window->property("title").toString(), QString());
        auto* label = fixture.find<QQuickItem>(QStringLiteral("configErrorText"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), kMessage);
    }
};

QTEST_MAIN(TstConfigPage)
#include "tst_config_page.moc"
