#pragma once
// A material line that meets a job closed meanwhile: what the backend said, and the one way
// back the screens offer besides picking another job.

#include "core/state/container.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace corvane {

enum class JobRefusal { None, Closed, Gone };

struct JobRefusalReason {
    JobRefusal kind = JobRefusal::None;
    QString jobName;  // as the backend named it ("job_closed: <name>")
};

// Whether `failure` is the backend refusing a material line for its job.
JobRefusalReason jobRefusalOf(std::exception_ptr failure);

// The plain sentence shown with the choice to reopen the job or pick another.
QString closedJobSentence(const QString& jobName);

// Opens the job again and drops the job lists, so every chooser reads it as open.
QCoro::Task<> reopenJob(state::Container* container, QString jobId);

}  // namespace corvane
