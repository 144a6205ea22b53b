#include "src/startup/permission_decision.hpp"

#include "platform/url/url.hpp"

namespace tovek::app {

bool allow_permission(std::optional<std::string_view> view_uri, const std::optional<std::string>& handler_host,
                      PermissionKind kind) {
  if (!view_uri) return false;
  const auto url = url::parse(*view_uri);
  if (!url || !url->host) return false;
  if (!handler_host || *url->host != *handler_host) return false;
  return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

bool begins_with_http(std::string_view address) {
  if (address.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((address[i] | 0x20) != "http"[i]) return false;
  return true;
}

std::optional<std::string> permission_host_for(std::string_view start_address) {
  if (!begins_with_http(start_address)) return std::nullopt;
  auto url = url::parse(start_address);
  if (!url) return std::nullopt;
  return std::move(url->host);
}

}  // namespace tovek::app
