/*
 * Recognises a backend refusal caused by a closed or missing job, words the closed case for the
 * user, and reopens a job.
 */
#include "data/jobs/closed_jobs.h"

#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"

#include <supa/errors.h>

namespace corvane {

// Rethrows to learn the exception's type; a null pointer or any other failure gives the default
// reason.
JobRefusalReason jobRefusalOf(std::exception_ptr failure) {
    JobRefusalReason out;
    if (!failure)
        return out;
    try {
        std::rethrow_exception(failure);
    } catch (const supa::BackendError& e) {
        const QString message = e.message().trimmed();
        // "job_closed: Oak Street" gives the name "Oak Street"; a bare "job_closed" leaves it
        // empty, which closedJobSentence() allows for.
        if (message == QLatin1String("job_closed") || message.startsWith(QLatin1String("job_closed:"))) {
            out.kind = JobRefusal::Closed;
            const qsizetype colon = message.indexOf(QLatin1Char(':'));
            if (colon > 0)
                out.jobName = message.mid(colon + 1).trimmed();
        } else if (message == QLatin1String("job_not_found")) {
            out.kind = JobRefusal::Gone;
        }
    } catch (...) {
    }
    return out;
}

QString closedJobSentence(const QString& jobName) {
    const QString job = jobName.isEmpty() ? QStringLiteral("The job") : QStringLiteral("The job \u201c%1\u201d").arg(jobName);
    return job + QStringLiteral(" was closed, so it takes no more materials. Nothing was changed. Reopen the job to "
                                "record these units on it, or pick another job.");
}

QCoro::Task<> reopenJob(state::Container* container, QString jobId) {
    JobUpdate update;
    update.status = QStringLiteral("open");
    auto repo = container->read(jobsRepositoryProvider);
    co_await repo->updateJob(jobId, update);
    // Reached only after the update succeeds; if it throws, the exception goes to the caller and
    // both lists stay untouched. The container has to outlive the wait.
    container->invalidate(jobsProvider);
    container->invalidate(openJobsProvider);
}

}  // namespace corvane
