/*
 * Wraps a POSIX thread in a move-only handle that joins unless told otherwise. `start` passes the
 * body and name to the new thread in a heap block, which `trampoline` takes over and frees. The
 * joinable flag records whether the handle still has to be joined or detached, and moving
 * transfers that duty.
 */
#include "platform/runtime/thread.hpp"

#include <pthread.h>

#include <memory>
#include <utility>

namespace tovek::runtime {

namespace {
struct Start {
  std::function<void()> body;
  std::string name;
};

void* trampoline(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  // Linux limits a thread name to 16 bytes with its NUL; a longer one would be rejected whole, not
  // cut.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}
}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The old thread must be finished with before its handle is overwritten, so assignment can
    // block.
    if (joinable_) join();
    handle_ = std::exchange(other.handle_, 0);
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) join();
}

std::expected<Thread, ThreadError> Thread::start(std::function<void()> body, std::size_t stack_size,
                                                 std::string name) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(ThreadError{rc});
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  auto start = std::make_unique<Start>(Start{std::move(body), std::move(name)});
  pthread_t handle{};
  if (rc == 0) rc = pthread_create(&handle, &attr, trampoline, start.get());
  pthread_attr_destroy(&attr);
  // Ownership has not been released yet, so a failed start frees the body and its captures here.
  if (rc != 0) return std::unexpected(ThreadError{rc});
  (void)start.release();  // owned by the new thread now
  Thread thread;
  thread.handle_ = handle;
  thread.joinable_ = true;
  return thread;
}

void Thread::join() {
  if (!joinable_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  joinable_ = false;
}

}  // namespace tovek::runtime
