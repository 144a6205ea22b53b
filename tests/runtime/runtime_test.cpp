/*
 * Runs real threads to check the thread wrapper and the shared runtime: stack sizes, failed
 * starts, blocking jobs and jobs that throw. Jobs report back through a Waiter, a counter with a
 * time limit, so a job that does not run fails the test instead of hanging it. Jobs capture the
 * test's local variables by reference, so a test has to see them finish before it returns.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/thread.hpp"

namespace tovek::runtime {
namespace {

// Measures the calling thread, so it has to run inside the thread under test. pthread_getattr_np
// fills attr with resources that pthread_attr_destroy releases.
std::size_t own_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(Thread, RunsWithTheStackSizeItWasGiven) {
  for (std::size_t wanted : {std::size_t{2} << 20, std::size_t{8} << 20}) {
    std::size_t seen = 0;
    // The job writes seen without a lock; the join below orders that write before the read.
    auto thread = Thread::start([&] { seen = own_stack_size(); }, wanted, "stack-probe");
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(seen, wanted);
  }
}

TEST(Thread, ReportsAFailedStart) {
  // A stack below the system minimum cannot be set.
  auto thread = Thread::start([] {}, 1);
  ASSERT_FALSE(thread.has_value());
  EXPECT_NE(thread.error().error_number, 0);
}

// Counts arrivals under the mutex. Notifying while the lock is held means a woken waiter cannot
// return, and end the Waiter's life, before notify_all is done.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  void arrive() {
    std::lock_guard lock(mutex);
    ++done;
    cv.notify_all();
  }
  // Returns false if fewer than n have arrived after ten seconds; arrivals before the call count
  // too.
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return done >= n; });
  }
};

TEST(Runtime, TasksRunOnWorkersWithTwoMebibyteStacks) {
  Waiter waiter;
  std::atomic<std::size_t> stack{0};
  Runtime::get().spawn([&] {
    // Stored before arrive, so the value is there once the wait succeeds.
    stack = own_stack_size();
    waiter.arrive();
  });
  ASSERT_TRUE(waiter.wait_for(1));
  EXPECT_EQ(stack.load(), default_stack_size);
}

TEST(Runtime, BlockingJobsDoNotHoldWorkers) {
  // More blocking jobs than workers wait at once; each continuation still runs.
  constexpr int jobs = 32;
  Waiter started, finished;
  std::atomic<bool> release{false};
  std::mutex ids_mutex;
  std::set<std::thread::id> blocking_threads;
  for (int i = 0; i < jobs; ++i)
    Runtime::get().spawn_blocking(
        [&] {
          {
            std::lock_guard lock(ids_mutex);
            blocking_threads.insert(std::this_thread::get_id());
          }
          // Comes after the id is recorded, so 32 arrivals mean 32 recorded ids.
          started.arrive();
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return 1;
        },
        [&](int value) {
          EXPECT_EQ(value, 1);
          finished.arrive();
        });
  // The jobs loop until release is set further down, so a pool with fewer than 32 threads could
  // not reach this count.
  ASSERT_TRUE(started.wait_for(jobs)) << "the blocking pool grows to hold every waiting job";
  // Workers are free meanwhile.
  Waiter task;
  Runtime::get().spawn([&] { task.arrive(); });
  EXPECT_TRUE(task.wait_for(1));
  release = true;
  EXPECT_TRUE(finished.wait_for(jobs));
  // All jobs were held at the same moment, so no thread can have served two of them.
  EXPECT_EQ(blocking_threads.size(), static_cast<std::size_t>(jobs));
}

TEST(Runtime, ThrowingJobsEndNeitherTheProcessNorThePools) {
  // The job's captures stand for whoever waits on its result: they must be let go.
  auto witness = std::make_shared<int>(0);
  // Expires only when every copy of witness is gone, those inside the queued callables included.
  std::weak_ptr<int> watched = witness;
  std::atomic<bool> continued{false};
  Runtime::get().spawn_blocking([witness]() -> int { throw std::runtime_error("boom"); },
                                [witness, &continued](int) { continued = true; });
  Runtime::get().spawn([witness] { throw 42; });  // not even a std::exception
  // Drops the test's own reference, which would otherwise keep the object alive for good.
  witness.reset();

  // Both pools still run what comes after.
  Waiter after;
  Runtime::get().spawn_blocking([] { return 7; },
                                [&](int v) {
                                  EXPECT_EQ(v, 7);
                                  after.arrive();
                                });
  Runtime::get().spawn([&] { after.arrive(); });
  ASSERT_TRUE(after.wait_for(2));
  // Polls for up to about ten seconds, since the later jobs may arrive before the earlier
  // callables have been destroyed on their threads.
  for (int i = 0; i < 1000 && !watched.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(continued);
}

}  // namespace
}  // namespace tovek::runtime
