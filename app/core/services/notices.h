#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace corvane {

// A transient notice at the bottom of the window.
struct Notice {
    QString text;
    // With an action the notice stays until the action is used or the notice dismissed
    // (unless it `expires`); without one it disappears after `durationMs`.
    QString actionLabel;
    std::function<void()> onAction;
    int durationMs = 4000;
    // An action offered only for `durationMs` (an "Undo").
    bool expires = false;
};

class Notices {
public:
    virtual ~Notices() = default;
    // Replaces the notice shown, if any.
    virtual void show(const Notice& notice) = 0;
    void show(const QString& text, int durationMs = 4000) { show(Notice{text, {}, {}, durationMs}); }
    virtual void dismiss() = 0;
};

// The notice on screen, for the snack bar host (core/ui/SnackBarHost.qml) to draw.
class NoticeHost : public QObject, public Notices {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    // No default constructor: QML must take the shared instance from create().
    explicit NoticeHost(QObject* parent);
    static NoticeHost* instance();
    static NoticeHost* create(QQmlEngine*, QJSEngine*);

    using Notices::show;
    void show(const Notice& notice) override;
    Q_INVOKABLE void dismiss() override;
    // The user pressed the action: hide, then run it.
    Q_INVOKABLE void triggerAction();
    Q_INVOKABLE void showText(const QString& text, int durationMs = 4000) { show(text, durationMs); }
    Q_INVOKABLE void showWithAction(const QString& text, const QString& actionLabel) {
        show(Notice{text, actionLabel, {}, 4000});
    }

    bool visible() const { return visible_; }
    QString text() const { return current_.text; }
    QString actionLabel() const { return current_.actionLabel; }
    // Grows with every notice shown, so a view can restart its entry animation.
    int serial() const { return serial_; }

signals:
    void changed();

private:
    Notice current_;
    bool visible_ = false;
    int serial_ = 0;
    QTimer timer_;
};

}  // namespace corvane
