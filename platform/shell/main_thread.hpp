// Handing work to the GTK main loop from any thread.
#pragma once
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace tovek::shell {

// Marks the calling thread as the one that runs the main loop. Called once by the shell.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` now when called on the main thread, else queues it to the main loop.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result. On the main thread it runs at once.
template <class Fn>
auto run_on_main(Fn fn) -> std::invoke_result_t<Fn> {
  using R = std::invoke_result_t<Fn>;
  if (on_main_thread()) return fn();
  std::promise<R> promise;
  auto future = promise.get_future();
  post_to_main([&] {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise.set_value();
    } else {
      promise.set_value(fn());
    }
  });
  return future.get();
}

}  // namespace tovek::shell
