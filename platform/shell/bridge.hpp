// The page-command channel: native end of the bridge, the access check, and routing of
// granted calls to the built-in groups or the application's handler.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app.hpp"
#include "platform/shell/calling_page.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;

namespace tovek::shell {

inline constexpr const char* bridge_world = "tovek-bridge";

// The longest message the bridge world sends, in UTF-16 code units, its document's address and
// token included; the bridge world refuses a longer call itself. Three times an installer chunk
// (1 MiB in base64, about 1.4 million characters) and four times the largest payload of a
// command benchmarked, small enough that reading it costs the shell little. bridge_world.js
// holds the same number.
inline constexpr std::size_t max_call_message_length = 4194304;

// The failure text of a call longer than that.
std::string call_too_long_text();

// One message of the bridge world, read out of the script engine (main thread).
class CallMessage {
 public:
  // Refuses a message that is not the bridge world's, or longer than the limit, with the failure
  // text to answer.
  static std::expected<CallMessage, std::string> read(JSCValue* message);

  std::string_view address;   // of the document that sent the call
  std::string_view document;  // that document's token, which its deliveries must carry
  std::string_view text;      // the page API's call text

 private:
  CallMessage() : raw_(nullptr, nullptr) {}
  std::unique_ptr<char, void (*)(void*)> raw_;
};

class Bridge {
 public:
  // Adds the bridge to a window's content manager and follows what its web view commits; before
  // the first load.
  static void install(WebKitUserContentManager* content, WebKitWebView* view,
                      const std::shared_ptr<Window>& window);
  // Access check of one call by the document that sent it, and hand-off (main thread).
  static void route(App& app, Call call, const DocumentTracker& documents, const PageAddress& caller);
  // Delivers a page event message to the window's top frame, for the document of that token only.
  static void deliver_event(Window& window, std::string_view document, const std::string& message);
};

std::string not_found_text(std::string_view command);

// The address at which the web view's current document committed (main thread). A request that
// its document makes is judged by it: `webkit_web_view_get_uri` already names a pending load while
// the old document still runs.
std::optional<std::string> committed_address(WebKitWebView* view);

}  // namespace tovek::shell
