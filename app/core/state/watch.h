#pragma once

#include "core/state/container.h"

#include <QObject>

#include <optional>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace corvane::state {

// Watches a shared value from QML:
//   Watch { id: item; provider: "itemProvider"; arg: root.itemId }
//   Label { text: item.loading ? "…" : item.value.name }
// While it exists the value stays alive; it follows changes of the value, of `provider`
// and of `arg`.
class Watch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY argChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QObject* notifier READ notifier NOTIFY changed)
    // Counts changes: a binding that hands the work to C++ reads this instead of `value`, so
    // a large list is not turned into a JavaScript array only to be passed back.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit Watch(QObject* parent = nullptr);

    QString provider() const { return provider_; }
    void setProvider(const QString& name);
    QVariant arg() const { return arg_; }
    void setArg(const QVariant& arg);

    QVariant value() const;
    bool loading() const { return snapshot_.loading; }
    bool hasValue() const { return snapshot_.hasValue; }
    bool hasError() const { return !snapshot_.error.isEmpty(); }
    QString error() const { return snapshot_.error; }
    QObject* notifier() const;
    int revision() const { return revision_; }

    Q_INVOKABLE void invalidate();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void providerChanged();
    void argChanged();
    void changed();

private:
    void resubscribe();
    void refresh();
    void announce() {
        ++revision_;
        emit changed();
    }

    QString provider_;
    QVariant arg_;
    QString key_;
    Subscription subscription_;
    Snapshot snapshot_;  // without its value, which value() makes when asked
    Node* node_ = nullptr;
    mutable std::optional<QVariant> value_;
    bool complete_ = false;
    int revision_ = 0;
};

}  // namespace corvane::state
