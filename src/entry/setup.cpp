#include "src/entry/setup.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shell/bridge.hpp"
#include "platform/shell/error_page_texts.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/src/signin_switch.hpp"
#include "src/commands/update_slot.hpp"
#include "src/signin/signed_out_watch.hpp"
#include "src/signin/startup_signin.hpp"
#include "src/startup/error_pages.hpp"
#include "src/startup/locale_rules.hpp"
#include "src/startup/page_globals.hpp"
#include "src/startup/permission_decision.hpp"

namespace tovek::app {

namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
  GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, webkit_geolocation_permission_request_get_type())) return PermissionKind::Geolocation;
  if (g_type_is_a(type, webkit_user_media_permission_request_get_type())) return PermissionKind::UserMedia;
  return PermissionKind::Other;
}

gboolean decide_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto* host = static_cast<const std::optional<std::string>*>(data);
  // The document that asks, not a load the view has pending.
  const auto address = shell::committed_address(view);
  bool allow = allow_permission(address ? std::optional<std::string_view>(*address) : std::nullopt, *host,
                                kind_of(request));
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void enable_webrtc_and_media(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void connect_permission_request(WebKitWebView* view, std::optional<std::string> host) {
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(decide_permission_request),
      new std::optional<std::string>(std::move(host)),
      [](gpointer data, GClosure*) { delete static_cast<std::optional<std::string>*>(data); }, GConnectFlags(0));
}

std::expected<void, std::string> setup_app(const SetupCapture& capture, shell::App& app) {
  if (!app.state<UpdateSlot>()) app.manage(std::make_shared<UpdateSlot>());
  // Before any window: a page that cannot be reached is told of in the title's language.
  app.manage(std::make_shared<shell::ErrorPageTexts>(error_page_texts(capture.title)));

  // A hand-off address when another shell's sign-in could be taken over, else the start address.
  std::string first_address = signin::startup_signin(capture.start_address);

  shell::FirstPage first_page = shell::LocalPage{"index.html"};
  if (begins_with_http(first_address)) {
    if (!url::parse(first_address)) {
      // Not the address itself: a hand-off address carries a ticket.
      std::fprintf(stderr, "invalid start address\n");
      std::exit(101);
    }
    first_page = shell::ExternalPage{first_address};
  }

  shell::WindowOptions options;
  options.label = "main";
  options.first_page = std::move(first_page);
  options.title = capture.title;
  options.width = 1280;
  options.height = 800;
  options.min_size = {480, 360};
  options.maximized = true;
  options.visible = true;
  // The page globals always carry the start address, never a hand-off address.
  options.init_script = main_window_init_script(capture.start_address, boot_language());
  auto window = app.create_window(options);
  if (!window) return std::unexpected(window.error());

  (*window)->with_web_view(enable_webrtc_and_media);
  if (begins_with_http(capture.start_address)) {
    auto host = permission_host_for(capture.start_address);
    (*window)->with_web_view([host](WebKitWebView* view) { connect_permission_request(view, host); });
  }

  // Follow sign-outs made by the platform's other desktop shells, on focus and every 1.5 s.
  if (signin::shared_signin_enabled()) {
    if (auto watching = signin::watch_main_window(*window, capture.start_address); !watching)
      return std::unexpected(watching.error());
  }
  return {};
}

}  // namespace tovek::app
