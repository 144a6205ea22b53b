/*
 * Compares the stored sign-out stamp with the last one acted on, from two callers: the window's
 * focus handler and a detached polling thread. Both go through check_signed_out_elsewhere, where a
 * shared atomic lets one of them claim a new stamp, clear the window's data and navigate. The main
 * thread only starts that work, while another thread posts it there and waits for the result. The
 * polling loop ends once a check returns false.
 */
#include "src/signin/signed_out_watch.hpp"

#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "platform/runtime/thread.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/window_reset.hpp"

namespace tovek::signin {

std::atomic<std::int64_t> last_seen_signed_out_at{0};

void mark_signed_out_seen(std::int64_t stamp) {
  auto seen = last_seen_signed_out_at.load();
  // A failed exchange reloads `seen`, so the comparison is made afresh. With 100 seen and a stamp
  // of 200, another thread storing 300 first ends the loop and 300 stays.
  while (stamp > seen && !last_seen_signed_out_at.compare_exchange_weak(seen, stamp)) {}
}

bool take_newer_signed_out(std::int64_t stamp) {
  auto seen = last_seen_signed_out_at.load();
  while (stamp > seen) {
    // Only a successful exchange claims the stamp. If a racing caller stores the same 200 first,
    // `seen` becomes 200, the loop condition fails and this caller gets false.
    if (last_seen_signed_out_at.compare_exchange_weak(seen, stamp)) return true;
  }
  return false;
}

bool check_signed_out_elsewhere(const std::weak_ptr<shell::Window>& window, std::string_view start_address) {
  const std::int64_t stamp = read_signed_out_at(signin_dir());
  if (!take_newer_signed_out(stamp)) return window_answers(window);

  signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
  std::optional<std::string> target;
  // An address that does not parse leaves `target` empty; the main-thread branch then counts the
  // window as answering only if it has a current address.
  if (auto parsed = url::parse(start_address)) target = parsed->href();

  if (shell::on_main_thread()) {
    // The focus handler does not wait for WebKit; it ignores the outcome anyway.
    auto w = window.lock();
    if (!w || !w->alive()) return false;
    const bool answers = target || w->current_address().has_value();
    clear_and_navigate(w, std::move(target), [](bool) {});
    return answers;
  }
  // Shared, because the posted function passes the promise on to the completion callback, which
  // may outlive it.
  auto handed_over = std::make_shared<std::promise<bool>>();
  auto result = handed_over->get_future();
  shell::post_to_main([window, target = std::move(target), handed_over]() mutable {
    auto w = window.lock();
    if (!w || !w->alive()) return handed_over->set_value(false);
    clear_and_navigate(w, std::move(target), [handed_over](bool ok) { handed_over->set_value(ok); });
  });
  // Waiting is possible only off the main thread: there it would block the thread that has to run
  // the posted work.
  return result.get();
}

void signed_out_watch_loop(const SignedOutWatch& watch) {
  do {
    std::this_thread::sleep_for(signed_out_watch_period);
  } while (check_signed_out_elsewhere(watch.window, watch.start_address));
}

bool is_focus_gained(const shell::WindowEvent& event) {
  return event.kind == shell::WindowEventKind::Focused && event.focused;
}

void on_main_window_event(const SignedOutWatch& watch, const shell::WindowEvent& event) {
  if (is_focus_gained(event)) (void)check_signed_out_elsewhere(watch.window, watch.start_address);
}

std::expected<void, std::string> watch_main_window(const std::shared_ptr<shell::Window>& window,
                                                   const std::string& start_address) {
  // The handler and the thread each hold their own copy with a weak pointer, so neither keeps the
  // window alive. The handler is registered first and stays registered if the thread cannot start.
  window->on_event([watch = SignedOutWatch{window, start_address}](
                       shell::Window&, const shell::WindowEvent& event) { on_main_window_event(watch, event); });
  auto thread =
      runtime::Thread::start([watch = SignedOutWatch{window, start_address}] { signed_out_watch_loop(watch); },
                             runtime::default_stack_size);
  if (!thread) {
    return std::unexpected(std::string("cannot start the sign-out watcher thread: ") +
                           std::strerror(thread.error().error_number));
  }
  thread->detach();
  return {};
}

}  // namespace tovek::signin
