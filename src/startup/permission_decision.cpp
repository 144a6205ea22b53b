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
  // Tabs and line breaks are skipped as the URL parser skips them: an address it reads as https
  // must open as a page, never as the local placeholder.
  std::size_t matched = 0;
  for (char c : address) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if ((c | 0x20) != "http"[matched]) return false;
    if (++matched == 4) return true;
  }
  return false;
}

std::optional<std::string> permission_host_for(std::string_view start_address) {
  if (!begins_with_http(start_address)) return std::nullopt;
  auto url = url::parse(start_address);
  if (!url) return std::nullopt;
  return std::move(url->host);
}

}  // namespace tovek::app
