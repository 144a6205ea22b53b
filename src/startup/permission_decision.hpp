// Which WebKit permission requests of the main window are granted.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovek::app {

enum class PermissionKind { Geolocation, UserMedia, Other };

// Geolocation and camera/microphone requests are granted only to a page whose current address
// has the handler's host; scheme and port are not looked at. Everything else is denied.
bool allow_permission(std::optional<std::string_view> view_uri, const std::optional<std::string>& handler_host,
                      PermissionKind kind);

// The handler's host for a start address: its serialised host when the address begins with
// "http" (byte for byte) and parses with a host; otherwise none.
// The address names an http or https page: its first four bytes, tabs and line breaks skipped
// as the URL parser skips them, are "http" in any case. An upper-case scheme passes the
// start-address rule, so it must open its page like a lower-case one.
bool begins_with_http(std::string_view address);

std::optional<std::string> permission_host_for(std::string_view start_address);

}  // namespace tovek::app
