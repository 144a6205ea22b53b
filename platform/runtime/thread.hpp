// Plain threads with an explicit stack size (std::thread cannot set one).
#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tovek::runtime {

inline constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

struct ThreadError {
  int error_number = 0;  // errno-style code from pthread_create
};

// A joinable thread. Joins on destruction unless detached or joined already.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  // Starts `body` on a new thread with the given stack size; `name` (at most 15 bytes are used)
  // is shown by debuggers and ps.
  static std::expected<Thread, ThreadError> start(std::function<void()> body,
                                                  std::size_t stack_size = default_stack_size,
                                                  std::string name = {});
  void join();
  void detach();
  bool joinable() const { return joinable_; }

 private:
  unsigned long handle_ = 0;
  bool joinable_ = false;
};

}  // namespace tovek::runtime
