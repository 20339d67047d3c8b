/*
 * Supplies job lists and a job's material lines as asynchronous providers: the two list providers
 * watch the memberships, reduce them to organization ids through userOrgIds, and hand those to the
 * repository, so a membership change reruns the query, and an empty id list yields no jobs.
 */
#include "data/jobs/jobs_provider.h"

namespace corvane {

QStringList userOrgIds(const state::AsyncValue<QList<Membership>>& memberships) {
    QStringList ids;
    // Loading and error are tested before the value, so a value that is present beside either of
    // them is not used.
    if (memberships.isLoading() || memberships.hasError() || !memberships.hasValue())
        return ids;
    for (const Membership& m : memberships.value())
        ids.append(m.organizationId());
    return ids;
}

const state::FutureProvider<QList<Job>> openJobsProvider{
    QStringLiteral("openJobsProvider"), [](state::Ref ref) -> QCoro::Task<QList<Job>> {
        const QStringList ids = userOrgIds(ref.watch(membershipsProvider));
        auto repo = ref.read(jobsRepositoryProvider);
        co_return co_await repo->listJobsForOrgs(ids, true);
    }};

const state::FutureProvider<QList<Job>> jobsProvider{
    QStringLiteral("jobsProvider"), [](state::Ref ref) -> QCoro::Task<QList<Job>> {
        const QStringList ids = userOrgIds(ref.watch(membershipsProvider));
        auto repo = ref.read(jobsRepositoryProvider);
        co_return co_await repo->listJobsForOrgs(ids, false);
    }};

const state::Family<state::FutureProvider<QList<JobMaterialLine>>, QString> jobMaterialsProvider{
    QStringLiteral("jobMaterialsProvider"), [](state::Ref ref, QString jobId) -> QCoro::Task<QList<JobMaterialLine>> {
        auto repo = ref.read(jobsRepositoryProvider);
        co_return co_await repo->listMaterials(jobId);
    }};

}  // namespace corvane
