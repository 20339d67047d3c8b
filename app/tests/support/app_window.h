#pragma once

// The real application window against the local stack, with the real UI services: the
// notices, dialogs and sheets of the window, Qt's file dialog and print preview. A test makes
// its own user and data through the backend, opens the window signed in, drives it with
// mouse and keys (WindowDriver), answers the top-level widget dialogs the application opens
// (file dialogs, print previews, message boxes) and checks the backend and the files written.

#include "file_dialog_helpers.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_driver.h"
#include "window_helpers.h"

#include <supa/client.h>

#include <QApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane::test {

// The shown top-level widget of type T (and accepted by `match`), waiting for it.
template <typename T>
T* waitForTopLevel(const std::function<bool(T*)>& match = {}, int timeoutMs = kWindowWait) {
    T* found = nullptr;
    waitTrue(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* typed = qobject_cast<T*>(w);
                if (typed && typed->isVisible() && (!match || match(typed))) {
                    found = typed;
                    return true;
                }
            }
            return false;
        },
        QStringLiteral("a %1 shown").arg(QString::fromLatin1(T::staticMetaObject.className())), timeoutMs);
    return found;
}

// Whether any top-level widget of type T is shown.
template <typename T>
bool topLevelShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<T*>(w) && w->isVisible())
            return true;
    }
    return false;
}

// Triggers the action or presses the button of `w` (or a widget inside it) whose text, without
// "&" marks, is `text`.
void triggerWidget(QWidget* w, const QString& text);
class AppWindow : public WindowDriver {
public:
    // A fresh backend client and state container; the real UI services; preferences in a
    // private file.
    explicit AppWindow(const QHash<QString, QString>& env);
    ~AppWindow();

    // A new user, signed in on the application's client and on `db()`.
    void signUp(const QString& tag, const QString& displayName);
    QString email() const { return email_; }
    static QString password() { return QStringLiteral("Window-pass-42!"); }
    // A new inventory of the signed-in user; its id.
    QString createInventory(const QString& name);
    // Loads the application's window (1280 x 800) on the home page of `organizationId`.
    void open(const QString& organizationId);
    state::Container& container() { return live_->container(); }
    // Goes to a location (as a jump from the sidebar or history does) and waits for its page.
    void go(const QString& location, const QString& pageName);
    // The same user on a client of its own: what the backend holds.
    supa::Client& db() { return *db_; }
    QJsonArray rows(const QString& table, const QString& column, const QString& value);

    // A folder for files the test writes and reads.
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Saves the window's picture as <CORVANE_SHOTS>/<name>.png when that variable is set.
    void shot(const QString& name) const;

private:
    QHash<QString, QString> env_;
    QTemporaryDir dir_;
    std::unique_ptr<LiveApp> live_;
    std::unique_ptr<supa::Client> db_;
    std::unique_ptr<QmlFixture> qml_;
    QString email_;
};

// The whole bytes of a file, empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Base of the real-window suites: one signed-in window for the suite, any warning fails a
// case, and a failed case leaves a picture of the window (with CORVANE_SHOTS set).
class WindowSuite : public QObject {
    Q_OBJECT
protected:
    QHash<QString, QString> env;
    std::unique_ptr<AppWindow> app;
    // A window for a new user (signed up under `tag` as `displayName`); call from
    // initTestCase after CORVANE_REQUIRE_STACK(env).
    void startWindow(const QString& tag, const QString& displayName);

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
};

}  // namespace corvane::test
