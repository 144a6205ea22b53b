/*
 * Compares a window's label and current address with the panel's; an absent or unparsable address
 * gives false, so a doubtful window never counts as own.
 */
#include "src/commands/own_page.hpp"

#include "platform/url/url.hpp"
#include "src/startup/panel_host.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::app {

bool is_own_page_address(std::string_view window_label, std::optional<std::string_view> current_address) {
  const auto panel = parse_panel_address();
  if (!panel || !current_address) return false;
  const auto current = url::parse(*current_address);
  return current && is_https_on_panel_host(*current, *panel) && window_label == "main";
}

}  // namespace tovek::app
