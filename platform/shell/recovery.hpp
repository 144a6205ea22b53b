// Keeps a window from staying dead: a web content process that crashed is replaced by loading the
// page again, and a page of the platform that cannot be reached is replaced by the shell's own
// error page, which tries again by itself while the fault is one of the network.
//
// The error pages live under a scheme of their own, not under the local pages' scheme: the access
// table admits the local pages, and it must never admit an error page. That scheme is display-
// isolated too, so no remote page can frame, fetch or open it, and its pages run no script.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app.hpp"
#include "platform/shell/error_page_texts.hpp"

typedef struct _GError GError;

namespace tovek::shell {

inline constexpr std::string_view error_scheme = "tovek-error";
inline constexpr std::string_view error_origin = "tovek-error://localhost";

// Why a window shows an error page.
enum class ErrorPage { Unreachable, Failed, Crashed, Certificate };

// What a failed main-frame load calls for.
enum class LoadFault {
  None,         // not a fault the user meets (cancelled, or handed over to a download)
  Network,      // name resolution, refused, reset, timed out, unreachable: worth trying again
  Certificate,  // a TLS failure: never tried again by itself
  Other,
};
LoadFault classify_load_error(const GError* error);

// The next wait before trying an unreachable page again: doubles, from 2 s up to 60 s.
unsigned next_retry_delay(unsigned previous_seconds);

// The address of an error page, and which error page an address names (none for any other).
std::string error_page_address(ErrorPage page);
std::optional<ErrorPage> error_page_of(std::string_view address);
// The page's HTML: the texts escaped, no script, a style of its own.
std::string error_page_html(ErrorPage page, const ErrorPageTexts& texts);

// Serves the error pages in `web_context` (once, while the application is built).
void register_error_pages(WebKitWebContext* web_context, App& app);
// Watches one window's web view for crashes and failed loads, and adds F5 and Ctrl+R; before the
// first load.
void install_recovery(App& app, GtkWindow* gtk_window, WebKitWebView* view, const std::shared_ptr<Window>& window);
// Tells the recovery of `view` that the shell begins loading `address` over whatever the view
// shows, an error page too: no wait to try a failed page again goes on, and a content process
// that dies before the load commits is followed by loading `address`, not the page it replaces.
void begin_replacing_load(WebKitWebView* view, const std::string& address);

}  // namespace tovek::shell
