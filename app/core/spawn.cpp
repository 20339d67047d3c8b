#include "core/spawn.h"

#include "core/error_text.h"
#include "core/services/notices.h"
#include "core/services/services.h"

#include <QLoggingCategory>

namespace corvane {

Q_LOGGING_CATEGORY(lcFlow, "corvane.flow")

namespace {
QCoro::Task<> runToEnd(QCoro::Task<> flow) {
    try {
        co_await std::move(flow);
    } catch (...) {
        reportFlowFailure(std::current_exception());
    }
}
}  // namespace

void spawn(QCoro::Task<> flow) {
    // The wrapper itself never fails, so dropping its task loses nothing.
    runToEnd(std::move(flow));
}

void reportFlowFailure(std::exception_ptr error) {
    const QString text = errorText(error);
    qCWarning(lcFlow) << "an action failed:" << text;
    showFailureNotice(failureSentence(error), text, 6000);
}

}  // namespace corvane
