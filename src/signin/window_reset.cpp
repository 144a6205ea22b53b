#include "src/signin/window_reset.hpp"

#include "platform/shell/main_thread.hpp"

namespace tovek::signin {

void clear_and_navigate(const std::shared_ptr<shell::Window>& window, std::optional<std::string> address,
                        std::function<void(bool)> done) {
  std::weak_ptr<shell::Window> weak = window;
  window->clear_browsing_data([weak, address = std::move(address), done = std::move(done)](shell::Window::Result) {
    auto w = weak.lock();
    if (!w) return done(false);
    if (!address) return done(w->alive() && w->current_address().has_value());
    // A plain load would only change the fragment where that is all that differs, and the
    // signed-in document would stay.
    done(w->navigate_to_new_document(*address).has_value());
  });
}

bool window_answers(const std::weak_ptr<shell::Window>& window) {
  auto w = window.lock();
  if (!w) return false;
  return shell::run_on_main([&] { return w->alive() && w->current_address().has_value(); });
}

}  // namespace tovek::signin
