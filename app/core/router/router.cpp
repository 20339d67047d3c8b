/*
 * Turns location strings into a stack of page descriptions and keeps that stack in step with the
 * session. A location first passes the redirect rules, is then matched against an ordered route
 * table, and becomes a map holding the page's key, URL, properties and title. Navigation either
 * replaces the stack, adds to it or removes its top page, then announces the change; the
 * notifier's state carries the current location. A session change resolves the current location
 * again and navigates only when the rules now send it elsewhere. Callbacks of pages that leave the
 * stack are collected first and run after the stack and state are updated.
 */
#include "core/router/router.h"


#include <QJSEngine>
#include <QSet>
#include <QUrl>

namespace corvane {

namespace {

using ArgParser = QVariantMap (*)(const QUrlQuery& query);

struct Route {
    const char* pattern;
    const char* component;  // empty: no page (redirect only)
    const char* title;
    bool shell;
    // The screen's arguments from the query; the path's ":name" captures come on top.
    ArgParser parse = nullptr;
};

const QString kPlaceholder = QStringLiteral("core/router/PlaceholderPage.qml");
const QString kNotFound = QStringLiteral("core/router/NotFoundPage.qml");

// An absent key gives a null value, while a key present without text ("sku=") gives an empty
// string, so a page can tell the two apart.
QVariant queryValue(const QUrlQuery& query, const QString& key) {
    if (!query.hasQueryItem(key))
        return QVariant::fromValue(nullptr);
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// Only the exact value "1" counts as an invite; an absent key or "true" gives false.
QVariantMap signUpArgs(const QUrlQuery& q) {
    return {{QStringLiteral("invite"), q.queryItemValue(QStringLiteral("invite")) == QLatin1String("1")}};
}
// Two routes share one screen, and this flag is what tells it which of them opened it.
QVariantMap recoveryArgs(const QUrlQuery&) {
    return {{QStringLiteral("changeForm"), false}};
}
QVariantMap changePasswordArgs(const QUrlQuery&) {
    return {{QStringLiteral("changeForm"), true}};
}
QVariantMap settingsArgs(const QUrlQuery&) {
    return {{QStringLiteral("inviteFocus"), false}};
}
QVariantMap acceptInviteArgs(const QUrlQuery&) {
    return {{QStringLiteral("inviteFocus"), true}};
}
// All three keys are always in the result, with null for those the query lacks.
QVariantMap newItemArgs(const QUrlQuery& q) {
    QVariantMap args;
    for (const char* key : {"folderId", "sku", "name"})
        args.insert(QString::fromLatin1(key), queryValue(q, QString::fromLatin1(key)));
    return args;
}

QVariantMap stockCountArgs(const QUrlQuery& q) {
    return {{QStringLiteral("folderId"), queryValue(q, QStringLiteral("folderId"))}};
}

// Tried in this order, so "/items/new" and "/items/manage" are never taken for an item id.
const Route kRoutes[] = {
    {"/signin", "features/auth/SignInScreen.qml", "Sign in", false},
    {"/signup", "features/auth/SignUpScreen.qml", "Create account", false, signUpArgs},
    {"/forgot-password", "features/auth/ForgotPasswordScreen.qml", "Reset password", false},
    {"/reset-password", "features/auth/ResetPasswordScreen.qml", "New password", false, recoveryArgs},
    {"/", "", "", false},
    {"/home", "features/shell/HomeGate.qml", "Corvane", true},
    {"/folders", "features/folders/FoldersScreen.qml", "Folders", true},
    {"/cart", "features/cart/CartScreen.qml", "Transfer cart", true},
    {"/items/new", "features/items/ItemFormScreen.qml", "New item", true, newItemArgs},
    {"/items/manage", "features/items/ManageItemsScreen.qml", "Manage items", true},
    {"/items/:id", "features/items/ItemDetailScreen.qml", "Item", true},
    {"/items/:id/edit", "features/items/ItemFormScreen.qml", "Edit item", true},
    {"/members", "features/members/MembersScreen.qml", "Team", true},
    {"/settings", "features/settings/SettingsScreen.qml", "Settings", true, settingsArgs},
    {"/settings/password", "features/auth/ResetPasswordScreen.qml", "Change password", true, changePasswordArgs},
    {"/receipts", "features/reports/ReceiptsScreen.qml", "Receipts", true},
    {"/history", "features/reports/OrgHistoryScreen.qml", "Stock history", true},
    {"/jobs", "features/jobs/JobsScreen.qml", "Jobs", true},
    {"/shop-station", "features/cart/ShopStationScreen.qml", "Shop station", true},
    {"/stock-count", "features/stock/StockCountScreen.qml", "Count stock", true, stockCountArgs},
    {"/accept-invite", "features/settings/SettingsScreen.qml", "Settings", true, acceptInviteArgs},
};

// Still percent-encoded, so an encoded "/" inside an id stays inside its segment.
QString pathOf(const QString& location) {
    // The query and fragment drop out here, and trailing slashes go below, so "/items/?a=1"
    // becomes "/items". A lone "/" is kept.
    QString path = QUrl(location).path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Matches a path against a pattern; ":name" segments capture one non-empty segment.
bool matchPattern(const QString& pattern, const QString& path, QVariantMap& captured) {
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    // Equal segment counts rule out prefix matches: "/items/7/edit" has four parts counting the
    // empty one before the first slash, "/items/:id" has three.
    if (want.size() != have.size())
        return false;
    QVariantMap caps;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(QLatin1Char(':'))) {
            if (have[i].isEmpty())
                return false;
            // Decoding must wait until after the split: "a%2Fb" is one segment here and is
            // captured as "a/b".
            caps.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    // Written only on a full match, so a failed attempt leaves the caller's map untouched.
    captured = caps;
    return true;
}

// Encodes reserved characters too, "/" and "&" among them, so a value cannot end its path segment
// or query item early. matchPattern and queryValue undo it.
QString segment(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "?a=1&b=2" from the values present, each fully percent-encoded; empty with none.
QString queryOf(std::initializer_list<std::pair<const char*, const std::optional<QString>*>> items) {
    QStringList parts;
    for (const auto& [key, value] : items) {
        // A value that is present but empty is still written, as "sku=". With folderId "f1", no
        // sku and name "a b" the result is "?folderId=f1&name=a%20b".
        if (value->has_value())
            parts << QString::fromLatin1(key) + QLatin1Char('=') + segment(**value);
    }
    return parts.isEmpty() ? QString() : QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

}  // namespace

namespace Routes {
QString item(const QString& id) {
    return QStringLiteral("/items/") + segment(id);
}
QString editItem(const QString& id) {
    return item(id) + QStringLiteral("/edit");
}
QString newItem(const NewItemArgs& args) {
    return QStringLiteral("/items/new")
           + queryOf({{"folderId", &args.folderId}, {"sku", &args.sku}, {"name", &args.name}});
}
QString stockCount(const std::optional<QString>& folderId) {
    return QStringLiteral("/stock-count") + queryOf({{"folderId", &folderId}});
}
QString signUp(bool invite) {
    return invite ? QStringLiteral("/signup?invite=1") : QStringLiteral("/signup");
}
QStringList patterns() {
    QStringList out;
    for (const Route& r : kRoutes)
        out << QString::fromLatin1(r.pattern);
    return out;
}
}  // namespace Routes

// The first matching row wins. Without a parser the query is ignored: "/items/7?id=9" yields only
// the captured id "7".
RouteMatch Router::match(const QString& location) {
    RouteMatch m;
    m.path = pathOf(location);
    const QUrlQuery query(QUrl(location).query());
    for (const Route& r : kRoutes) {
        QVariantMap caps;
        const QString pattern = QString::fromLatin1(r.pattern);
        if (!matchPattern(pattern, m.path, caps))
            continue;
        m.found = true;
        m.pattern = pattern;
        m.component = r.component[0] ? QString::fromLatin1(r.component) : (pattern == QLatin1String("/") ? QString() : kPlaceholder);
        m.title = QString::fromLatin1(r.title);
        m.shell = r.shell;
        m.args = r.parse ? r.parse(query) : QVariantMap();
        m.args.insert(caps);
        return m;
    }
    m.component = kNotFound;
    m.title = QStringLiteral("Page not found");
    return m;
}

// Compares the path alone, so "/signup?invite=1" is public as well.
bool Router::isPublicAuthRoute(const QString& location) {
    const QString path = pathOf(location);
    return path == QLatin1String("/signin") || path == QLatin1String("/signup")
           || path == QLatin1String("/forgot-password") || path == QLatin1String("/reset-password");
}

// Gives one redirect step, or nothing when the location may stay. Recovery is tested first because
// it holds the user on "/reset-password" whether signed in or not.
std::optional<QString> Router::guard(const QString& location, bool signedIn, bool recovery) {
    const QString path = pathOf(location);
    if (recovery && path != QLatin1String("/reset-password"))
        return QStringLiteral("/reset-password");
    if (!signedIn && !recovery && !isPublicAuthRoute(location))
        return QStringLiteral("/signin");
    // "/reset-password" is left out of this list, so a signed-in user may stay on it.
    if (signedIn && !recovery
        && (path == QLatin1String("/signin") || path == QLatin1String("/signup")
            || path == QLatin1String("/forgot-password")))
        return QStringLiteral("/home");
    if (signedIn && path == QLatin1String("/"))
        return QStringLiteral("/home");
    return std::nullopt;
}

// Applies guard until it has no objection. Signed in, "/" becomes "/home", which then passes. A
// location that needs no redirect comes back unchanged, query included; push and refresh rely on
// this when they compare strings.
QString Router::resolve(const QString& location, bool signedIn, bool recovery) {
    QString loc = location.isEmpty() ? QStringLiteral("/") : location;
    // The rules cannot cycle; the bound only guards against a future mistake in them.
    for (int i = 0; i < 8; ++i) {
        if (const auto next = guard(loc, signedIn, recovery)) {
            loc = *next;
            continue;
        }
        if (pathOf(loc) == QLatin1String("/")) {
            loc = QStringLiteral("/home");
            continue;
        }
        break;
    }
    return loc;
}

// Starting at "/" fills the stack at once with whatever page the current session allows.
Router::Router(state::Container& container) : state::Notifier<QString>(QString()), container_(container) {
    sessionSub_ = container_.listen(routeSessionProvider, [this](const auto&) { refresh(); });
    go(QStringLiteral("/"));
}

Router* Router::create(QQmlEngine*, QJSEngine*) {
    state::Container* c = state::Container::global();
    if (!c)
        return nullptr;
    Router* router = &c->notifier(routerProvider);
    // The router belongs to the container, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

QString Router::resolveNow(const QString& location) const {
    const RouteSession session = container_.read(routeSessionProvider);
    return resolve(location, session.signedIn, session.recovery);
}

// Every call takes a fresh key, even for a location already on the stack, so two pages for the
// same item stay distinct.
QVariantMap Router::pageFor(const QString& location) {
    const RouteMatch m = match(location);
    QVariantMap properties = m.args;
    // "id" cannot be a QML property: pages receive a captured id as "itemId".
    if (properties.contains(QStringLiteral("id")))
        properties.insert(QStringLiteral("itemId"), properties.take(QStringLiteral("id")));
    // These two pages get the title and the arguments as one map, where a captured id keeps its
    // original name.
    if (m.component == kPlaceholder || m.component == kNotFound) {
        properties = QVariantMap{{QStringLiteral("title"), m.title}, {QStringLiteral("args"), m.args}};
    }
    return QVariantMap{
        {QStringLiteral("key"), nextKey_++},
        {QStringLiteral("location"), location},
        {QStringLiteral("pattern"), m.pattern},
        {QStringLiteral("url"), QStringLiteral("qrc:/Corvane/") + m.component},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("title"), m.title},
        {QStringLiteral("shell"), m.shell},
    };
}

// Moves out the callbacks whose page key is no longer on the stack. Since they are erased here
// before being run, a callback that navigates again cannot trigger itself a second time.
QList<std::function<void()>> Router::takeHooksNotIn(const QVariantList& pages) {
    QSet<int> kept;
    for (const QVariant& page : pages)
        kept.insert(page.toMap().value(QStringLiteral("key")).toInt());
    QList<std::function<void()>> hooks;
    for (auto it = poppedHooks_.begin(); it != poppedHooks_.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        hooks.append(std::move(it.value()));
        it = poppedHooks_.erase(it);
    }
    return hooks;
}

void Router::runHooks(const QList<std::function<void()>>& hooks) {
    for (const auto& hook : hooks) {
        if (hook)
            hook();
    }
}

void Router::go(const QString& location) {
    const QString target = resolveNow(location);
    pages_ = QVariantList{pageFor(target)};
    // pages_ must already hold the new stack, as it decides which callbacks are due.
    const auto hooks = takeHooksNotIn(pages_);
    emit pagesChanged();
    setState(target);
    runHooks(hooks);
}

// Adds a page that has no route of its own. It borrows location, title and shell from the page
// below, so the state needs no update and the session rules keep judging that location. With an
// empty stack nothing happens and onPopped is dropped.
void Router::pushPage(const QString& component, const QVariantMap& properties, std::function<void()> onPopped) {
    if (pages_.isEmpty())
        return;
    const QVariantMap below = pages_.last().toMap();
    const int key = nextKey_++;
    pages_.append(QVariantMap{
        {QStringLiteral("key"), key},
        {QStringLiteral("location"), below.value(QStringLiteral("location"))},
        {QStringLiteral("pattern"), QString()},
        {QStringLiteral("url"), QStringLiteral("qrc:/Corvane/") + component},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("title"), below.value(QStringLiteral("title"))},
        {QStringLiteral("shell"), below.value(QStringLiteral("shell"))},
    });
    // Stored before the signal, so a handler that pops the page at once still finds its callback.
    if (onPopped)
        poppedHooks_.insert(key, std::move(onPopped));
    emit pagesChanged();
}

void Router::push(const QString& location) {
    const QString target = resolveNow(location);
    if (target != location) {
        // A redirected navigation lands as a fresh stack, like any guard decision.
        go(target);
        return;
    }
    pages_.append(pageFor(target));
    emit pagesChanged();
    setState(target);
}

void Router::pop() {
    // The last page is never removed; it is replaced by "/home", or by wherever the session rules
    // send that.
    if (pages_.size() <= 1) {
        go(QStringLiteral("/home"));
        return;
    }
    pages_.removeLast();
    const auto hooks = takeHooksNotIn(pages_);
    emit pagesChanged();
    setState(pages_.last().toMap().value(QStringLiteral("location")).toString());
    runHooks(hooks);
    // While covered, a page is not checked against session changes. If "/reset-password" was
    // pushed over "/signin" and the user then signed in, popping uncovers "/signin" and this call
    // moves on to "/home".
    refresh();
}

void Router::refresh() {
    if (pages_.isEmpty())
        return;
    const QString current = location();
    // Navigating only on a difference keeps the stack, and the pages on it, when a session change
    // does not affect the current location.
    if (resolveNow(current) != current)
        go(current);
}

}  // namespace corvane
