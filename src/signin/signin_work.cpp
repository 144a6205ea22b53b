/*
 * Keeps one process-wide count of live SigninWork objects behind a mutex; a destructor lowers it
 * and wakes the waiters, which test it for zero.
 */
#include "src/signin/signin_work.hpp"

#include <condition_variable>
#include <mutex>

namespace tovek::signin {

namespace {

struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

Running& running() {
  static auto* r = new Running;  // never destroyed: work may still end while the process exits
  return *r;
}

}  // namespace

SigninWork::SigninWork() {
  auto& r = running();
  std::lock_guard lock(r.mutex);
  ++r.count;
}

SigninWork::~SigninWork() {
  auto& r = running();
  {
    std::lock_guard lock(r.mutex);
    --r.count;
  }
  r.changed.notify_all();
}

bool wait_for_signin_work(std::chrono::steady_clock::time_point until) {
  auto& r = running();
  std::unique_lock lock(r.mutex);
  // The count is tested before any waiting, so zero gives true even when `until` has already
  // passed.
  return r.changed.wait_until(lock, until, [&r] { return r.count == 0; });
}

}  // namespace tovek::signin
