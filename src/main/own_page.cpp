#include "src/main/own_page.hpp"

#include "platform/url/url.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::app {

bool is_own_page_address(std::string_view window_label, std::optional<std::string_view> current_address) {
  const auto panel = url::parse(build::panel_address);
  if (!panel || !panel->host) return false;
  if (!current_address) return false;
  const auto current = url::parse(*current_address);
  if (!current || current->scheme != "https") return false;
  if (!current->host || *current->host != *panel->host) return false;
  return window_label == "main";
}

}  // namespace tovek::app
