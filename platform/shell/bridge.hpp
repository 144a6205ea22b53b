// The page-command channel: native end of the bridge, the access check, and routing of
// granted calls to the built-in groups or the application's handler.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/calling_page.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace tovek::shell {

inline constexpr const char* bridge_world = "tovek-bridge";

class Bridge {
 public:
  // Adds the bridge to a window's content manager and follows what its web view commits; before
  // the first load.
  static void install(WebKitUserContentManager* content, WebKitWebView* view,
                      const std::shared_ptr<Window>& window);
  // Access check of one call by the document that sent it, and hand-off (main thread).
  static void route(App& app, Call call, const DocumentTracker& documents, const PageAddress& caller);
  // Delivers a page event message to the window's top frame.
  static void deliver_event(Window& window, const std::string& message);
};

std::string not_found_text(std::string_view command);

// The address at which the web view's current document committed (main thread). A request that
// its document makes is judged by it: `webkit_web_view_get_uri` already names a pending load while
// the old document still runs.
std::optional<std::string> committed_address(WebKitWebView* view);

}  // namespace tovek::shell
