// The sign-out watch: every running shell follows a sign-out everywhere made by any of the
// platform's desktop shells, by comparing the sign-out stamp with the last one it acted on.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/window.hpp"

namespace tovek::signin {

// The sign-out stamp this process last acted on (or took as already seen); 0 at start.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

inline constexpr std::chrono::milliseconds signed_out_watch_period{1500};

// Takes `stamp` as seen without ever lowering the value: a stamp read while another shell
// rewrites the file can come out smaller, and must not make an old sign-out count again.
void mark_signed_out_seen(std::int64_t stamp);

// True for exactly one caller when `stamp` is newer than the last stamp acted on; that caller
// acts on it. Callers racing on the same stamp (focus handler and watcher thread) act once.
bool take_newer_signed_out(std::int64_t stamp);

// What the focus handler and the watcher thread each hold.
struct SignedOutWatch {
  std::weak_ptr<shell::Window> window;  // the main window
  std::string start_address;
};

// Reads the stamp; when another shell has signed out since, logs it, clears the window's
// browsing data and sends it to the start address. True while the window still answers (for a
// sign-out: when the load was handed over). Any thread; blocks until the main thread is done.
bool check_signed_out_elsewhere(const std::weak_ptr<shell::Window>& window, std::string_view start_address);

// The watcher thread's body: a check every 1.5 s (the first 1.5 s after the start) until the
// window no longer answers.
void signed_out_watch_loop(const SignedOutWatch& watch);

bool is_focus_gained(const shell::WindowEvent& event);

// The main window's event handler: a check whenever the window gains the focus.
void on_main_window_event(const SignedOutWatch& watch, const shell::WindowEvent& event);

// Registers the focus handler on the main window and starts the detached watcher thread
// (2 MiB stack). Fails with a description when the thread cannot be started.
std::expected<void, std::string> watch_main_window(const std::shared_ptr<shell::Window>& window,
                                                   const std::string& start_address);

}  // namespace tovek::signin
