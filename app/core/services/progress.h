#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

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
    // A "Skip" on the overlay runs `action` (a step that may be given up, such as an online
    // look-up); an empty action takes the button away.
    virtual void setSkip(std::function<void()> action) { (void)action; }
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
    // Offers "Skip" while the scope is open.
    void allowSkip(std::function<void()> action);

private:
    Progress* progress_;
    bool open_ = true;
    bool skippable_ = false;
};

// The overlay's state for core/ui/ProgressOverlay.qml.
class ProgressHost : public QObject, public Progress {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool skippable READ skippable NOTIFY changed)

public:
    explicit ProgressHost(QObject* parent);
    static ProgressHost* instance();
    static ProgressHost* create(QQmlEngine*, QJSEngine*);

    void begin(const QString& text) override;
    void setText(const QString& text) override;
    void end() override;
    void setSkip(std::function<void()> action) override;
    bool active() const { return depth_ > 0; }
    QString text() const { return text_; }
    bool skippable() const { return bool(skip_); }
    // The overlay's "Skip" (or Escape): runs the action once.
    Q_INVOKABLE void skip();

signals:
    void changed();

private:
    int depth_ = 0;
    QString text_;
    std::function<void()> skip_;
};

}  // namespace corvane
