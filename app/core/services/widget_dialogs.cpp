#include "core/services/widget_dialogs.h"

#include <QDialog>

#include <QCoro/QCoroSignal>

namespace corvane {

QCoro::Task<int> untilFinished(QDialog* dialog) {
    // Outlives the dialog's own deletion, and is deleted after the call that resumes us.
    auto* relay = new detail::DialogFinish;
    QObject::connect(dialog, &QDialog::finished, relay, [relay](int result) {
        if (relay->fired)
            return;
        relay->fired = true;
        emit relay->done(result);
    });
    const int result = co_await qCoro(relay, &detail::DialogFinish::done);
    relay->deleteLater();
    co_return result;
}

}  // namespace corvane
