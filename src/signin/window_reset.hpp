// Sending a window back to a sign-in wall: its browsing data cleared first, then a fresh load.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/window.hpp"

namespace tovek::signin {

// Main thread. Clears every kind of browsing data of the window's web view (a failure is
// ignored) and, once WebKit has finished, loads `address` so that the load goes out without
// the old cookies. `done` (main thread) gets whether the load was handed over; without an
// address, whether the window is still there.
void clear_and_navigate(const std::shared_ptr<shell::Window>& window, std::optional<std::string> address,
                        std::function<void(bool)> done);

// Whether the window still answers: it exists and its current address can be read. Any thread
// (asks the main thread when called elsewhere).
bool window_answers(const std::weak_ptr<shell::Window>& window);

}  // namespace tovek::signin
