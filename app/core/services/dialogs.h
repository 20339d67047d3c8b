#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvane {

struct ConfirmRequest {
    QString title;
    QString message;
    QString confirmLabel = QStringLiteral("OK");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;  // the action is drawn in the error colour
};

struct PromptRequest {
    QString title;
    QString message;
    QString label;
    QString text;  // initial text
    QString confirmLabel = QStringLiteral("OK");
    QString cancelLabel = QStringLiteral("Cancel");
    int maxLength = 0;  // characters the field takes; 0: no limit of its own
};

// Modal questions, each awaited for its answer. Closing a dialog without choosing counts as
// cancelling.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual QCoro::Task<bool> confirm(ConfirmRequest request) = 0;
    // The text entered (untrimmed), or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> prompt(PromptRequest request) = 0;
    // A custom dialog or bottom sheet by name (see DialogHost::registerDialog) given `args`;
    // its result, or an invalid QVariant when dismissed.
    virtual QCoro::Task<QVariant> open(QString name, QVariantMap args = {}) = 0;
};

// A dialog's answer as screens see it: script values (objects, arrays, dates) become plain
// QVariantMap / QVariantList / QDateTime trees, and JavaScript's undefined and null an invalid
// QVariant. The dialog host and the test fakes both answer through it, so no screen ever
// meets a QJSValue.
QVariant plainDialogAnswer(const QVariant& answer);

namespace detail {
// One open dialog's answer, awaited by its requester.
class PendingDialog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QVariant result;
    bool done = false;
signals:
    void finished();
};
}  // namespace detail

// Dialogs drawn by core/ui/DialogHost.qml: each request names a QML component, which the host
// creates with `args`, opens, and destroys after its `finished(result)` signal.
class DialogHost : public QObject, public Dialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)

public:
    // No default constructor: QML must take the shared instance from create().
    explicit DialogHost(QObject* parent);
    static DialogHost* instance();
    static DialogHost* create(QQmlEngine*, QJSEngine*);

    // Names a dialog component. Unregistered names that end in ".qml" are paths inside the
    // application's QML module ("features/items/MoveItemDialog.qml").
    static void registerDialog(const QString& name, const QUrl& component);
    static QUrl componentFor(const QString& name);

    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> prompt(PromptRequest request) override;
    QCoro::Task<QVariant> open(QString name, QVariantMap args = {}) override;
    // Awaits one request of any component; used by the file dialogs too.
    QCoro::Task<QVariant> request(QUrl component, QVariantMap args);

    // Set by the QML host while it is shown; without one every request is dismissed at once.
    bool attached() const { return attached_; }
    void setAttached(bool attached);
    // Called by the QML host with the component's result.
    Q_INVOKABLE void finish(int id, const QVariant& result);

signals:
    void requested(int id, const QUrl& component, const QVariantMap& args);
    void attachedChanged();

private:
    QHash<int, detail::PendingDialog*> pending_;
    int nextId_ = 1;
    bool attached_ = false;
};

}  // namespace corvane
