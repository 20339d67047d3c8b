#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace corvane {

// A modal progress overlay over the whole window: while one is shown the window takes no
// input, so a long step (printing, an import, a look-up) cannot be started twice.
class Progress {
public:
    virtual ~Progress() = default;
    // Each begin() is paired with one end(); the overlay shows while any is open and the
    // latest text wins.
    virtual void begin(const QString& text) = 0;
    virtual void setText(const QString& text) = 0;
    virtual void end() = 0;
};

// Shows progress for its lifetime; the text may change on the way ("Loading items… 3 000").
// Nested scopes keep the overlay until the outermost one ends.
class ProgressScope {
public:
    explicit ProgressScope(const QString& text);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    void setText(const QString& text);
    // Hides before the scope ends, e.g. before a dialog that follows.
    void finish();

private:
    Progress* progress_;
    bool open_ = true;
};

// The overlay's state for core/ui/ProgressOverlay.qml.
class ProgressHost : public QObject, public Progress {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit ProgressHost(QObject* parent);
    static ProgressHost* instance();
    static ProgressHost* create(QQmlEngine*, QJSEngine*);

    void begin(const QString& text) override;
    void setText(const QString& text) override;
    void end() override;
    bool active() const { return depth_ > 0; }
    QString text() const { return text_; }

signals:
    void changed();

private:
    int depth_ = 0;
    QString text_;
};

}  // namespace corvane
