#pragma once

// The route table, the access guard and the page stack. Every navigation goes through here:
// `go` replaces the stack, `push` opens a page on top, `pop` goes back (or home).
// QML shows `pages` in a StackView.

#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvane {

// What a location resolves to in the route table.
struct RouteMatch {
    bool found = false;
    QString pattern;     // "/items/:id"; empty when nothing matched
    QString path;        // the location's path, without a trailing slash
    QString component;   // QML file in the module ("features/auth/SignInScreen.qml")
    QString title;       // what a placeholder page shows
    bool shell = false;  // shown inside the application shell
    QVariantMap args;    // what the screen receives
};

// Locations built from typed values, percent-encoded, so no screen pastes ids or user text
// into a path. The fixed ones ("/home", "/settings", ...) are plain strings.
namespace Routes {
QString item(const QString& id);
QString editItem(const QString& id);
struct NewItemArgs {
    std::optional<QString> sku;
    std::optional<QString> name;
    std::optional<QString> folderId;
};
QString newItem(const NewItemArgs& args = {});
QString signUp(bool invite);
// The stock count, with the folder it starts from preselected.
QString stockCount(const std::optional<QString>& folderId = std::nullopt);
// Every pattern of the route table, in the order tried.
QStringList patterns();
}  // namespace Routes

// The route state is the current location (the top page's).
// What the guard decides by: whether someone is signed in and whether a password-recovery link
// is being followed. Declared here, defined beside the auth state it follows (data/auth), so
// the router reads the session without depending on the layer that keeps it.
struct RouteSession {
    bool signedIn = false;
    bool recovery = false;
    friend bool operator==(const RouteSession&, const RouteSession&) = default;
};
extern const state::Provider<RouteSession> routeSessionProvider;

class Router : public state::Notifier<QString> {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY stateChanged)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(int depth READ depth NOTIFY pagesChanged)

public:
    // Starts at "/" (the guard then chooses) and re-runs the guard whenever the session
    // (signed in, recovering a password) changes.
    explicit Router(state::Container& container);
    static Router* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void go(const QString& location);
    Q_INVOKABLE void push(const QString& location);
    // Back one page, or to "/home" when there is nothing to go back to.
    Q_INVOKABLE void pop();
    // Opens a page that has no location of its own (a detail opened with the values it shows)
    // on top: `component` is a QML file in the module ("features/jobs/JobDetailScreen.qml"),
    // `properties` what the page receives. The location stays the one below. `onPopped` runs
    // once when the page leaves the stack, by a pop or by a navigation that replaces it.
    void pushPage(const QString& component, const QVariantMap& properties, std::function<void()> onPopped);

    QString location() const { return state(); }
    QVariantList pages() const { return pages_; }
    int depth() const { return int(pages_.size()); }

    static RouteMatch match(const QString& location);
    static bool isPublicAuthRoute(const QString& location);
    // The guard's redirect for a location, or none when the navigation goes ahead.
    static std::optional<QString> guard(const QString& location, bool signedIn, bool recovery);
    // Where a navigation to `location` ends: the guard and the "/" redirect applied until
    // neither changes it.
    static QString resolve(const QString& location, bool signedIn, bool recovery);

    // Runs the guard again for the current location.
    void refresh();

signals:
    void pagesChanged();

private:
    QVariantMap pageFor(const QString& location);
    QString resolveNow(const QString& location) const;
    // Takes the popped hooks of pages no longer on the stack, to run once the stack is set.
    QList<std::function<void()>> takeHooksNotIn(const QVariantList& pages);
    static void runHooks(const QList<std::function<void()>>& hooks);

    state::Container& container_;
    QVariantList pages_;
    int nextKey_ = 1;
    QHash<int, std::function<void()>> poppedHooks_;  // by page key
    state::Subscription sessionSub_;
};

inline const state::NotifierProvider<Router> routerProvider{
    QStringLiteral("routerProvider"), [](state::Ref ref) { return std::make_unique<Router>(ref.container()); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
