/*
 * Turns a dialog shown by QML into an awaitable call. `request` stores a pending entry under a
 * fresh id and emits `requested`; the answer comes back with that id through `finish`, which wakes
 * the waiting coroutine. `confirm`, `prompt` and `open` find the component by name and go through
 * `request`. Without an attached host a request ends at once with an invalid variant.
 */
#include "core/services/dialogs.h"

#include <QCoreApplication>
#include <QHash>
#include <QJSValue>
#include <QJSValueIterator>
#include <QPointer>
#include <QQmlEngine>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {
QHash<QString, QUrl>& registry() {
    static QHash<QString, QUrl> names{
        {QStringLiteral("confirm"), QUrl(QStringLiteral("qrc:/Corvane/core/ui/ConfirmDialog.qml"))},
        {QStringLiteral("prompt"), QUrl(QStringLiteral("qrc:/Corvane/core/ui/PromptDialog.qml"))},
    };
    return names;
}
}  // namespace

namespace {
QVariant plainScriptValue(const QJSValue& value) {
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isArray()) {
        QVariantList list;
        const int length = value.property(QStringLiteral("length")).toInt();
        list.reserve(length);
        for (int i = 0; i < length; ++i)
            list.append(plainScriptValue(value.property(quint32(i))));
        return list;
    }
    // Tested before the property walk below: dates, wrapped QObjects and functions are objects too
    // and would be taken apart into maps.
    if (value.isDate() || value.isQObject() || value.isVariant() || value.isCallable() || !value.isObject())
        return value.toVariant();
    QVariantMap map;
    QJSValueIterator it(value);
    while (it.hasNext()) {
        it.next();
        map.insert(it.name(), plainScriptValue(it.value()));
    }
    return map;
}
}  // namespace

// Recurses because a plain map or list may still hold script values inside.
QVariant plainDialogAnswer(const QVariant& answer) {
    if (answer.metaType() == QMetaType::fromType<QJSValue>())
        return plainScriptValue(answer.value<QJSValue>());
    if (answer.isNull())
        return {};
    switch (answer.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map = answer.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = plainDialogAnswer(*it);
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = answer.toList();
        for (QVariant& v : list)
            v = plainDialogAnswer(v);
        return list;
    }
    default:
        return answer;
    }
}

DialogHost::DialogHost(QObject* parent) : QObject(parent) {}

DialogHost* DialogHost::instance() {
    static DialogHost* host = new DialogHost(qApp);
    return host;
}

DialogHost* DialogHost::create(QQmlEngine*, QJSEngine*) {
    DialogHost* host = instance();
    // The engine would otherwise own what `create` returns, while C++ callers keep using the same
    // pointer.
    QQmlEngine::setObjectOwnership(host, QQmlEngine::CppOwnership);
    return host;
}

void DialogHost::registerDialog(const QString& name, const QUrl& component) {
    registry().insert(name, component);
}

// Registered names win; otherwise "features/x/Foo.qml" becomes "qrc:/Corvane/features/x/Foo.qml".
// Any other name gives an empty URL, which `request` answers without showing a dialog.
QUrl DialogHost::componentFor(const QString& name) {
    if (const auto it = registry().constFind(name); it != registry().constEnd())
        return *it;
    if (name.endsWith(QLatin1String(".qml")))
        return QUrl(QStringLiteral("qrc:/Corvane/") + name);
    return {};
}

void DialogHost::setAttached(bool attached) {
    if (attached == attached_)
        return;
    // Set before the dismissals below, so a flow that asks again after one is turned away at once.
    attached_ = attached;
    emit attachedChanged();
    if (!attached_) {
        // Pending requests can no longer be answered: dismiss them.
        const auto ids = pending_.keys();
        // Walks a copy of the keys, since each `finish` takes its entry out of `pending_`.
        for (int id : ids)
            finish(id, QVariant());
    }
}

void DialogHost::finish(int id, const QVariant& result) {
    // An unknown or already answered id gives nullptr, so a second answer does nothing.
    detail::PendingDialog* pending = pending_.take(id);
    if (!pending)
        return;
    // QML hands objects over as script values, `undefined` as an invalid variant and null as a
    // null one: the screens get plain values, and both of the last two dismiss.
    pending->result = plainDialogAnswer(result);
    // Set before the signal: when the answer comes inside `requested`, the request sees this flag
    // and skips waiting for a signal that has already fired.
    pending->done = true;
    emit pending->finished();
}

QCoro::Task<QVariant> DialogHost::request(QUrl component, QVariantMap args) {
    if (!attached_ || !component.isValid())
        co_return QVariant();
    const int id = nextId_++;
    auto* pending = new detail::PendingDialog(this);
    // The entry is a child of the host and may be destroyed during the wait; the guard then turns
    // null and the request ends as dismissed.
    QPointer<detail::PendingDialog> guard(pending);
    pending_.insert(id, pending);
    emit requested(id, component, args);
    // The host may answer at once (inside `requested`).
    if (guard && !guard->done)
        co_await qCoro(pending, &detail::PendingDialog::finished);
    if (!guard)
        co_return QVariant();
    QVariant result = guard->result;
    // Deferred, because the coroutine may be resuming from inside this object's own `finished`
    // signal.
    guard->deleteLater();
    co_return result;
}

QCoro::Task<bool> DialogHost::confirm(ConfirmRequest r) {
    QVariantMap args;
    args.insert(QStringLiteral("title"), r.title);
    args.insert(QStringLiteral("message"), r.message);
    args.insert(QStringLiteral("confirmLabel"), r.confirmLabel);
    args.insert(QStringLiteral("cancelLabel"), r.cancelLabel);
    args.insert(QStringLiteral("destructive"), r.destructive);
    // A dismissal arrives as an invalid variant, which `toBool` turns into false.
    const QVariant result = co_await request(componentFor(QStringLiteral("confirm")), args);
    co_return result.toBool();
}

QCoro::Task<std::optional<QString>> DialogHost::prompt(PromptRequest r) {
    QVariantMap args;
    args.insert(QStringLiteral("title"), r.title);
    args.insert(QStringLiteral("message"), r.message);
    args.insert(QStringLiteral("label"), r.label);
    args.insert(QStringLiteral("text"), r.text);
    args.insert(QStringLiteral("confirmLabel"), r.confirmLabel);
    args.insert(QStringLiteral("cancelLabel"), r.cancelLabel);
    if (r.maxLength > 0)
        args.insert(QStringLiteral("maxLength"), r.maxLength);
    const QVariant result = co_await request(componentFor(QStringLiteral("prompt")), args);
    // Only an invalid result means cancelled; an empty text that was confirmed comes back as an
    // empty string.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<QVariant> DialogHost::open(QString name, QVariantMap args) {
    co_return co_await request(componentFor(name), std::move(args));
}

}  // namespace corvane
