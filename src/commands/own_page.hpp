// Whether a window shows the platform's own panel, the only page trusted with the gate,
// ready and sign-in commands.
#pragma once
#include <optional>
#include <string_view>

namespace tovek::app {

// True when the window is labelled exactly "main" and its current address is https on the
// panel host (any port, user, path, query or fragment). `current_address` is none when the
// window shell could not give it.
bool is_own_page_address(std::string_view window_label, std::optional<std::string_view> current_address);

}  // namespace tovek::app
