// Running a sign-in job on the runtime's blocking pool without holding a worker while it runs.
#pragma once
#include <functional>

#include "src/signin/signin_jobs.hpp"

namespace tovek::signin {

// Runs `job` on the blocking pool and hands its result to `then` on a worker thread. When the
// job ends without a result (it is dropped, or never runs), `then` gets "worker" instead.
void run_blocking_job(std::function<JobResult()> job, std::function<void(JobResult)> then);

}  // namespace tovek::signin
