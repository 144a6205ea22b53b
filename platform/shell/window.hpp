// A native window holding exactly one web view.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tovek::shell {

class App;

enum class WindowEventKind { Focused, Unfocused, Resized, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;  // for Focused/Unfocused
};

// The first page of a window: an external address, or a path of the application's local pages.
struct ExternalPage {
  std::string address;
};
struct LocalPage {
  std::string path;  // e.g. "index.html"
};
using FirstPage = std::variant<ExternalPage, LocalPage>;

struct WindowOptions {
  std::string label;
  FirstPage first_page = LocalPage{"index.html"};
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<std::pair<double, double>> min_size;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool center = false;
  std::optional<std::string> init_script;  // top frame, at document start, before page scripts
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  using EventHandler = std::function<void(Window&, const WindowEvent&)>;

  const std::string& label() const { return label_; }
  App& app() const { return *app_; }

  // The address the web view shows now; readable from any thread.
  std::optional<std::string> current_address() const;

  // Main thread only.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  bool alive() const { return window_ != nullptr; }
  void on_event(EventHandler handler);

  // Runs `fn` against the native web view on the main thread (queued when called elsewhere);
  // dropped when the window is gone.
  void with_web_view(std::function<void(WebKitWebView*)> fn);

  // Main-thread window operations; each fails with a display text when the window is gone.
  using Result = std::expected<void, std::string>;
  Result show();
  Result close();
  Result set_focus();
  Result maximize();
  Result unmaximize();
  Result set_fullscreen(bool on);
  Result set_decorations(bool on);
  // Inner size (the page's), logical pixels, raised to the window's minimum; so also where GTK
  // draws the title bar inside the window (Wayland).
  Result set_size(double width, double height);
  // Centres the window's frame on the work area of its monitor, for its present size or, given
  // one, for an inner size it was just asked to take (raised to the window's minimum): GTK
  // reports a new size only once the window manager has applied it. A maximized or full-screen
  // window is centred again as it leaves that state and gets its own frame back. A window larger
  // than the work area keeps its top left corner on it. Fails where a client cannot place its
  // windows (Wayland).
  Result center(std::optional<std::pair<double, double>> inner_size = std::nullopt);
  // Whether the display tells a client where its windows are and lets it place them; a Wayland
  // compositor does neither.
  bool knows_position() const;
  // Loads `address` in the web view.
  Result navigate(const std::string& address);
  // Clears every kind of website data the web view keeps (cookies, caches, storage); WebKit
  // works in the background, and `done` runs on the main thread once it has finished (at once
  // with the failure when the window is gone).
  void clear_browsing_data(std::function<void(Result)> done);

 private:
  friend class App;
  friend struct WindowSignals;
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
  void set_current_address(std::optional<std::string> address);
  void emit(const WindowEvent& event);
  void follow_frame(std::optional<std::pair<int, int>> configured_size);
  void move_to_center(std::pair<int, int> inner_size, std::pair<int, int> frame);
  void apply_min_size();
  void hold_inner_size(std::pair<int, int> size);
  void after_layout();
  void keep_inner_size();

  App* app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::pair<int, int> min_size_{0, 0};  // the web view's, logical pixels
  int min_size_title_bar_ = -1;         // GTK's own title bar as last counted into the minimum
  unsigned layout_check_ = 0;           // GLib source of the check after the page's layout
  struct PendingCenter {
    std::pair<int, int> size, frame;  // inner size; frame width and height last centred for
  };
  std::optional<PendingCenter> center_when_normal_;
  struct PendingInnerSize {
    std::pair<int, int> size;  // the web view's, logical pixels
    long long until;           // monotonic microseconds
    int corrections_left;
  };
  std::optional<PendingInnerSize> inner_size_;
  mutable std::mutex address_mutex_;
  std::optional<std::string> address_;
  std::vector<EventHandler> handlers_;
};

}  // namespace tovek::shell
