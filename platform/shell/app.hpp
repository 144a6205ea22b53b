// The window shell: builder, the running application, its windows, managed state and events.
#pragma once
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app_context.hpp"
#include "platform/shell/call.hpp"
#include "platform/shell/window.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tovek::shell {

// The application's page-command handler: true when it took the call (and answers it),
// false to let the shell answer "Command {} not found".
using CommandHandler = std::function<bool(Call& call)>;
using SetupHook = std::function<std::expected<void, std::string>(App& app)>;
// A built-in command group: true when it knows the command (and answers the call).
using GroupHandler = std::function<bool(App& app, std::string_view command, Call& call)>;

// The scheme under which the application's local pages are served.
inline constexpr std::string_view local_scheme = "tovek";
inline constexpr std::string_view local_origin = "tovek://localhost";

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop; returns the exit status once the application has exited.
  int run();
  // Asks the application to end with `code`: windows close and run() returns. Any thread.
  void exit(int code);

  const AppContext& context() const { return context_; }

  // Main thread: create a window with one web view.
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowOptions& options);
  // Any thread.
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // Managed state, one value per type; lives as long as the application. Any thread.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Page events: delivered to every page that listens to `event` (any thread).
  void emit(std::string_view event, const nlohmann::json& payload);
  // Only to pages of the window labelled `target`.
  void emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload);
  // The same with a payload already written as JSON text, whose member order the page then sees.
  void emit_text(std::string_view target, std::string_view event, const std::string& payload_json);

  class EventRegistry& events_registry() {
    return *events_;
  }

  // The address of a local page, e.g. "tovek://localhost/index.html".
  static std::string local_page_address(std::string_view path);

 private:
  friend class Builder;
  friend class Bridge;
  friend struct WindowSignals;
  explicit App(AppContext context);

  void forget_window(const Window& window);

  AppContext context_;
  CommandHandler handler_;
  SetupHook setup_;
  std::vector<std::pair<std::string, GroupHandler>> groups_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  int exit_code_ = 0;
  bool setup_done_ = false;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;

  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;

  friend class EventRegistry;
  std::shared_ptr<class EventRegistry> events_;
};

class Builder {
 public:
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Initialises GTK and the built-in command groups.
  std::expected<std::unique_ptr<App>, std::string> build(AppContext context);

 private:
  CommandHandler handler_;
  SetupHook setup_;
};

}  // namespace tovek::shell
