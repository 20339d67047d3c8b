/*
 * Runs the application's window in a test as a freshly made user of a live backend. The
 * constructor prepares the UI services, the preferences and the client; signUp then makes the user
 * and signs in a second client, which rows() needs for looking at the backend independently of the
 * application. createInventory gives the id that open() takes, and go() and shot() work on the
 * window open() has loaded. WindowSuite keeps one such window across its test functions.
 */
#include "app_window.h"

#include "core/preferences.h"
#include "core/router/router.h"
#include "core/services/services.h"
#include "data/auth/auth_provider.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>

namespace corvane::test {

namespace {
// Removes doubled marks as well: "Cut && paste" becomes "Cut  paste" with two spaces, and the text
// looked for has to match that.
QString plain(QString text) {
    return text.remove(QLatin1Char('&'));
}
}  // namespace

// Actions are tried before buttons, so an enabled action wins over a button with the same text.
// Disabled matches are passed over, and finding none throws.
void triggerWidget(QWidget* w, const QString& text) {
    check(w != nullptr, QStringLiteral("no widget to press “%1” in").arg(text));
    for (QAction* action : w->findChildren<QAction*>()) {
        if (plain(action->text()) == text && action->isEnabled()) {
            action->trigger();
            return;
        }
    }
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        if (plain(button->text()) == text && button->isVisible() && button->isEnabled()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    throw std::runtime_error(QStringLiteral("no “%1” in %2").arg(text, QString::fromLatin1(w->metaObject()->className())).toStdString());
}

AppWindow::AppWindow(const QHash<QString, QString>& env) : env_(env) {
    resetUiServices();
    // Set before LiveApp is built, so nothing it reads or stores on starting touches the
    // preferences of the person running the tests.
    setPreferencesFile(dir_.filePath(QStringLiteral("prefs.ini")));
    live_ = std::make_unique<LiveApp>(env_);
}

AppWindow::~AppWindow() {
    // Dialogs the test left open go first, then the window, then the client.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
    qml_.reset();
    live_.reset();
}

void AppWindow::signUp(const QString& tag, const QString& displayName) {
    email_ = uniqueEmail(tag);
    auto& auth = *live_->container().read(authRepositoryProvider);
    const auto answer = wait(auth.signUp(displayName, email_, password()));
    // Signing up may give no session; the application's client then has to sign in separately.
    if (!answer.session)
        wait(auth.signIn(email_, password()));
    supa::ClientOptions o;
    o.persistSession = false;
    db_ = std::make_unique<supa::Client>(QUrl(env_.value(QStringLiteral("SUPABASE_URL"))),
                                         env_.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
    wait(db_->auth().signInWithPassword(email_, password()));
}

QString AppWindow::createInventory(const QString& name) {
    return wait(OrgRepository().createOrganization(name)).value(QStringLiteral("id")).toString();
}

void AppWindow::open(const QString& organizationId) {
    // The device remembers the inventory last used.
    preferences().setString(QStringLiteral("selected_organization_id"), organizationId);
    // Loaded only after the preference is written, so the window can find the inventory when it
    // starts.
    qml_ = std::make_unique<QmlFixture>();
    check(qml_->load(QStringLiteral("InventoryApp.qml")) != nullptr, QStringLiteral("the window did not load"));
    win = qml_->window();
    win->resize(1280, 800);
    waitPage(QStringLiteral("homeGate"));
    need(QStringLiteral("homeInventoryName"));
}

void AppWindow::go(const QString& location, const QString& pageName) {
    container().notifier(routerProvider).go(location);
    waitPage(pageName);
}

QJsonArray AppWindow::rows(const QString& table, const QString& column, const QString& value) {
    return wait(db_->from(table).select(QStringLiteral("*")).eq(column, value).execute()).toArray();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowSuite::startWindow(const QString& tag, const QString& displayName) {
    app = std::make_unique<AppWindow>(env);
    app->signUp(tag, displayName);
}

// Qt Test calls this before each test function, so the setting is made anew for each.
void WindowSuite::init() { failOnAnyWarning(); }

void WindowSuite::cleanup() {
    // `app` is null when the window was not created. The picture is named after the function
    // alone, so a later failing data row replaces the picture of an earlier one.
    if (QTest::currentTestFailed() && app)
        app->shot(QString::fromLatin1(QTest::currentTestFunction()));
}

void WindowSuite::cleanupTestCase() { app.reset(); }

void AppWindow::shot(const QString& name) const {
    const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
    // save() does not create the folder and its result is not looked at, so the folder has to
    // exist already.
    if (!shots.isEmpty() && win)
        win->grabWindow().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

}  // namespace corvane::test
