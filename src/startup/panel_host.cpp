/*
 * Parses the built-in panel address and compares other addresses with it.
 */
#include "src/startup/panel_host.hpp"

#include "tovek/build_settings.hpp"

namespace tovek::app {

std::optional<url::Url> parse_panel_address() {
  auto panel = url::parse(build::panel_address);
  if (!panel) return std::nullopt;
  return std::move(*panel);
}

bool is_https_on_panel_host(const url::Url& address, const url::Url& panel) {
  // Two addresses that both lack a host do not match.
  return address.scheme == "https" && address.host && panel.host && *address.host == *panel.host;
}

}  // namespace tovek::app
