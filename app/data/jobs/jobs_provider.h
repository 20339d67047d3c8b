#pragma once
// Jobs of every inventory the user belongs to, and the material lines of one job.

#include "data/jobs/jobs_repository.h"
#include "data/orgs/org_provider.h"

namespace corvane {

// The organization id of every membership, in list order; empty while loading or failed.
QStringList userOrgIds(const state::AsyncValue<QList<Membership>>& memberships);

extern const state::FutureProvider<QList<Job>> openJobsProvider;
extern const state::FutureProvider<QList<Job>> jobsProvider;
extern const state::Family<state::FutureProvider<QList<JobMaterialLine>>, QString> jobMaterialsProvider;

}  // namespace corvane
