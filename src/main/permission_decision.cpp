#include "src/main/permission_decision.hpp"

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

std::optional<std::string> permission_host_for(std::string_view start_address) {
  if (!start_address.starts_with("http")) return std::nullopt;
  auto url = url::parse(start_address);
  if (!url) return std::nullopt;
  return std::move(url->host);
}

}  // namespace tovek::app
