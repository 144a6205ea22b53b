#include "src/signin/blocking_job.hpp"

#include <atomic>
#include <memory>

#include "platform/runtime/runtime.hpp"
#include "src/signin/signin_work.hpp"

namespace tovek::signin {

namespace {

// Gives `then` exactly one result: the job's, or "worker" when the last holder lets go first.
class PendingResult {
 public:
  explicit PendingResult(std::function<void(JobResult)> then) : then_(std::move(then)) {}
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;
  ~PendingResult() { deliver(std::unexpected(std::string("worker"))); }

  void deliver(JobResult result) {
    if (!delivered_.exchange(true)) then_(std::move(result));
  }

 private:
  std::function<void(JobResult)> then_;
  std::atomic<bool> delivered_{false};
};

}  // namespace

void run_blocking_job(std::function<JobResult()> job, std::function<void(JobResult)> then) {
  auto pending = std::make_shared<PendingResult>(std::move(then));
  // Counted from now: a job the pool has not started yet is as much under way.
  auto work = std::make_shared<SigninWork>();
  runtime::Runtime::get().spawn_blocking(
      [job = std::move(job), pending, work]() mutable {
        auto result = job();
        work.reset();
        return result;
      },
      [pending](JobResult result) { pending->deliver(std::move(result)); });
}

}  // namespace tovek::signin
