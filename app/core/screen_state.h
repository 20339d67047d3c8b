#pragma once

// The base of every screen's state: busy, the error and info texts, navigation, the shared
// state container, watched values that end with the screen, and `attempt`, the one
// busy/error flow around a call.
//
//   QCoro::Task<> FolderDialogState::save() {
//       if (busy())
//           co_return;
//       const QString name = name_.trimmed();
//       if (name.isEmpty()) {
//           setErrorText(QStringLiteral("Enter a name"));
//           co_return;
//       }
//       const auto step = [name]() { return ItemsRepository().createFolder(name); };
//       if (!co_await attempt(step))
//           co_return;  // failed (the error text is shown) or the screen is gone
//       back();
//   }
//
// Name the step (as above) rather than writing the lambda inside the co_await: g++ 12
// mishandles class-type temporaries handed to coroutines. A step that needs this object
// after its own co_await must check `alive` itself; attempt checks once the step is over.

#include "core/alive.h"
#include "core/error_text.h"
#include "core/state/container.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <vector>

namespace corvane {

class Router;

class ScreenState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY infoTextChanged)

public:
    // The text shown for a failure: failureSentence unless a screen has its own (a
    // capture-less lambda adding a prefix, friendlyAuthError).
    using ErrorFormat = QString (*)(std::exception_ptr);

    // Works in the application's container (the one installed when the state is made).
    explicit ScreenState(QObject* parent = nullptr);
    ScreenState(state::Container* container, QObject* parent);
    ~ScreenState() override;

    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }
    QString infoText() const { return infoText_; }

    Q_INVOKABLE void go(const QString& location);
    Q_INVOKABLE void push(const QString& location);
    // Back one page, or home when there is nothing to go back to.
    Q_INVOKABLE void back();

signals:
    void busyChanged();
    void errorTextChanged();
    void infoTextChanged();

protected:
    // Throws std::logic_error when the state was made without a container.
    state::Container& container() const;
    Router& router() const;

    // Calls `fn` with the value whenever it changes, for as long as this state exists.
    template <typename P, typename Fn>
    void watch(const P& provider, Fn fn, bool fireImmediately = false) {
        subscriptions_.push_back(container().listen(provider, std::move(fn), fireImmediately));
    }

    // Busy on, error cleared, the step awaited; then, if this state still exists, busy off
    // and a failure turned into the error text by `format`. True when the step succeeded and
    // the state still exists; false when the flow should stop. Ignored (false) while busy.
    template <typename Step>
    QCoro::Task<bool> attempt(Step& step, ErrorFormat format = nullptr) {
        if (busy_)
            co_return false;
        setBusy(true);
        setErrorText(QString());
        const Alive alive(this);
        std::exception_ptr failure;
        try {
            co_await step();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return false;
        setBusy(false);
        if (failure) {
            setErrorText(format ? format(failure) : corvane::failureSentence(failure));
            co_return false;
        }
        co_return true;
    }

    void setBusy(bool busy);
    void setErrorText(const QString& text);
    void setInfoText(const QString& text);

private:
    QPointer<state::Container> container_;
    std::vector<state::Subscription> subscriptions_;
    bool busy_ = false;
    QString errorText_;
    QString infoText_;
};

}  // namespace corvane
