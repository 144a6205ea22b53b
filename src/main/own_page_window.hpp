// The own-page guard for a calling window; header-only so that every command library can use it.
#pragma once
#include <optional>
#include <string_view>

#include "platform/shell/window.hpp"
#include "src/main/own_page.hpp"

namespace tovek::app {

// The calling window is `main` and shows an https page on the panel host right now.
inline bool is_own_page(const shell::Window& window) {
  auto address = window.current_address();
  return is_own_page_address(window.label(), address ? std::optional<std::string_view>(*address) : std::nullopt);
}

}  // namespace tovek::app
