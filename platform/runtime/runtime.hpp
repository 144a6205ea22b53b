// The asynchronous runtime: a fixed worker pool for short tasks and a growable blocking pool
// for work that waits (file locks, HTTP, the secret store). A task that needs blocking work
// hands it to the blocking pool with a continuation, so no worker sits waiting.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/runtime/thread.hpp"

namespace tovek::runtime {

class Pool {
 public:
  // `max_threads` threads at most; threads start on demand and end after `idle_ms` without work
  // (0: they stay).
  Pool(const char* name, std::size_t max_threads, unsigned idle_ms);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void post(std::function<void()> job);

 private:
  void worker_loop();

  const char* name_;
  std::size_t max_threads_;
  unsigned idle_ms_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::condition_variable all_done_;
};

class Runtime {
 public:
  // The process's runtime, created on first use.
  static Runtime& get();

  // Runs `task` on a worker.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool, then `then` with its result on a worker.
  template <class Job, class Then>
  void spawn_blocking(Job job, Then then) {
    blocking_.post([this, job = std::move(job), then = std::move(then)]() mutable {
      auto result = job();
      workers_.post([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
    });
  }

  // Runs `job` on the blocking pool, fire and forget.
  void spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  Runtime();
  Pool workers_;
  Pool blocking_;
};

}  // namespace tovek::runtime
