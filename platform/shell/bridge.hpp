// The page-command channel: native end of the bridge, the access check, and routing of
// granted calls to the built-in groups or the application's handler.
#pragma once
#include <memory>
#include <string>

#include "platform/shell/app.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tovek::shell {

inline constexpr const char* bridge_world = "tovek-bridge";

class Bridge {
 public:
  // Adds the bridge to a window's content manager before its web view exists.
  static void install(WebKitUserContentManager* content, const std::shared_ptr<Window>& window);
  // Access check and hand-off of one call (main thread).
  static void route(App& app, Call call);
  // Delivers a page event message to the window's top frame.
  static void deliver_event(Window& window, const std::string& message);
};

std::string not_found_text(std::string_view command);

}  // namespace tovek::shell
