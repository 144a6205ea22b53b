#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace tovek::runtime {

namespace {

// A job that throws must not end the process: the pool logs one line and goes on. Whoever waits
// for the job's result learns of the failure when the job's captures are dropped.
void run_job(const char* pool, std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: a job ended with an exception: %s\n", pool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: a job ended with an exception\n", pool);
  }
  // Dropping the captures can hand a result over; never under the pool's lock.
  job = nullptr;
}

}  // namespace

Pool::Pool(const char* name, std::size_t max_threads, unsigned idle_ms)
    : name_(name), max_threads_(std::max<std::size_t>(1, max_threads)), idle_ms_(idle_ms) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  all_done_.wait(lock, [this] { return threads_ == 0; });
}

void Pool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  if (idle_ > 0 || threads_ >= max_threads_) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  auto thread = Thread::start([this] { worker_loop(); }, default_stack_size, name_);
  if (thread) {
    thread->detach();
  } else {
    lock.lock();
    --threads_;
    // With no thread at all the job would never run; run it here rather than lose it.
    if (threads_ == 0 && !queue_.empty()) {
      auto pending = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_job(name_, pending);
    }
  }
}

void Pool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = true;
      if (idle_ms_ == 0) {
        cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      } else {
        woke = cv_.wait_for(lock, std::chrono::milliseconds(idle_ms_),
                            [this] { return !queue_.empty() || stopping_; });
      }
      --idle_;
      if (!woke) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_job(name_, job);
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

Runtime& Runtime::get() {
  // Never destroyed: detached tasks may still be running when the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime()
    : workers_("tovek-worker", std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8), 0),
      blocking_("tovek-blocking", 512, 10000) {}

void Runtime::spawn(std::function<void()> task) { workers_.post(std::move(task)); }

}  // namespace tovek::runtime
