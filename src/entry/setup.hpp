// The set-up hook: run once when the event loop starts, before any window exists.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tovek::app {

struct SetupCapture {
  std::string title;
  std::string start_address;
};

std::expected<void, std::string> setup_app(const SetupCapture& capture, shell::App& app);

void enable_webrtc_and_media(WebKitWebView* view);
void connect_permission_request(WebKitWebView* view, std::optional<std::string> host);

}  // namespace tovek::app
