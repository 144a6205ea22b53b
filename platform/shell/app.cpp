#include "platform/shell/app.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/shell/bridge.hpp"
#include "platform/shell/builtin_groups.hpp"
#include "platform/shell/credentials.hpp"
#include "platform/shell/downloads.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/local_scheme.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/recovery.hpp"

namespace tovek::shell {

namespace {

std::string data_dir(const std::string& identifier, bool cache) {
  const char* base = cache ? g_get_user_cache_dir() : g_get_user_data_dir();
  char* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  // The pixels are constant data that outlive every window, so GDK may refer to them.
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr,
                                  nullptr);
}

// A maximized or full-screen window has another frame than its own, or none.
constexpr auto other_frame_states = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);

// Whether the window manager holds the window maximized or full screen now. GDK learns of that
// only as it reads its events, which may be behind.
bool in_other_frame_state(GdkWindow* window) {
  if (gdk_window_get_state(window) & other_frame_states) return true;
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 64, FALSE, &type, &format, &length, &data))
    return false;
  const GdkAtom states[] = {gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"),
                            gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"),
                            gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")};
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  bool found = false;
  for (std::size_t i = 0, n = static_cast<std::size_t>(length) / sizeof(GdkAtom); i < n && !found; ++i)
    found = std::find(std::begin(states), std::end(states), atoms[i]) != std::end(states);
  g_free(data);
  return found;
}

// Width and height that the window manager's frame adds, as it last announced them; GDK's frame
// rectangle can pair a new frame with an old window size while the window manager is at work.
std::pair<int, int> frame_size(GdkWindow* window) {
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::pair<int, int> size{0, 0};
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format, &length, &data))
    return size;
  // GDK hands 32-bit items over as longs: left, right, top, bottom.
  if (format == 32 && length == 4 * static_cast<gint>(sizeof(glong))) {
    const auto* extents = reinterpret_cast<const glong*>(data);
    size = {static_cast<int>(extents[0] + extents[1]), static_cast<int>(extents[2] + extents[3])};
  }
  g_free(data);
  return size;
}

}  // namespace

// GTK signal handlers of a window; they hold the Window through a heap-allocated weak_ptr.
struct WindowSignals {
  static Window* get(gpointer data) {
    auto locked = static_cast<std::weak_ptr<Window>*>(data)->lock();
    return locked.get();
  }
  static void free_ref(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(data); }

  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto* w = get(data)) w->emit({WindowEventKind::Focused, true});
    return FALSE;
  }
  static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto* w = get(data)) w->emit({WindowEventKind::Unfocused, false});
    return FALSE;
  }
  static gboolean configure(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* w = get(data);
    if (!w) return FALSE;
    w->follow_frame(std::pair{event->configure.width, event->configure.height});
    w->emit({WindowEventKind::Resized});
    return FALSE;
  }
  static gboolean property_changed(GtkWidget*, GdkEventProperty* event, gpointer data) {
    if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
      if (auto* w = get(data)) w->follow_frame(std::nullopt);
    return FALSE;
  }
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto* w = get(data)) w->emit({WindowEventKind::CloseRequested});
    return FALSE;
  }
  static void destroy(GtkWidget*, gpointer data) {
    auto locked = static_cast<std::weak_ptr<Window>*>(data)->lock();
    if (!locked) return;
    locked->emit({WindowEventKind::Destroyed});
    locked->window_ = nullptr;
    locked->web_view_ = nullptr;
    locked->app().forget_window(*locked);
  }
  static void view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
    if (auto* w = get(data)) w->after_layout();
  }
  static void uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (auto* w = get(data)) {
      const char* uri = webkit_web_view_get_uri(view);
      w->set_current_address(uri ? std::optional<std::string>(uri) : std::nullopt);
    }
  }
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has no listeners until it registers its own.
    if (event == WEBKIT_LOAD_COMMITTED)
      if (auto* w = get(data)) w->app().events_->forget_window(w->label());
  }

  template <class Fn>
  static void connect(gpointer instance, const char* signal, Fn fn, const std::shared_ptr<Window>& w) {
    g_signal_connect_data(instance, signal, G_CALLBACK(fn), new std::weak_ptr<Window>(w), free_ref,
                          GConnectFlags(0));
  }
};

App::App(AppContext context) : context_(std::move(context)), events_(std::make_shared<EventRegistry>()) {}

App::~App() {
  if (web_context_) g_object_unref(web_context_);
  if (gtk_app_) g_object_unref(gtk_app_);
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context) {
  mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to initialise GTK"));
  std::unique_ptr<App> app(new App(std::move(context)));
  app->handler_ = std::move(handler_);
  app->setup_ = std::move(setup_);
  register_builtin_groups(*app, app->groups_);

  const auto& settings = app->context_.settings;
  g_set_application_name(settings.product_name.c_str());
  const char* id = settings.toolkit_app_id ? settings.identifier.c_str() : nullptr;
  app->gtk_app_ = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  if (!app->gtk_app_) return std::unexpected(std::string("failed to create the GTK application"));

  auto data = data_dir(settings.identifier, false);
  auto cache = data_dir(settings.identifier, true);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  app->web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (app->context_.asset_store) app->context_.asset_store->prepare();
  register_local_scheme(app->web_context_, app->context_);
  register_error_pages(app->web_context_, *app);
  guard_downloads(app->web_context_, app->context_);

  if (app->context_.window_icon)
    if (GdkPixbuf* pixbuf = icon_pixbuf(*app->context_.window_icon)) {
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
    }
  return app;
}

int App::run() {
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     auto* app = static_cast<App*>(data);
                     if (app->setup_done_) return;
                     app->setup_done_ = true;
                     // Keeps the loop alive while the set-up hook runs without a window.
                     g_application_hold(G_APPLICATION(app->gtk_app_));
                     if (app->setup_) {
                       auto result = app->setup_(*app);
                       if (!result) {
                         std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
                         std::fflush(stderr);
                         std::_Exit(101);
                       }
                     }
                     g_application_release(G_APPLICATION(app->gtk_app_));
                   }),
                   this);
  int status = g_application_run(G_APPLICATION(gtk_app_), 0, nullptr);
  return exit_code_ != 0 ? exit_code_ : status;
}

void App::exit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    for (auto& window : windows()) (void)window->close();
    g_application_quit(G_APPLICATION(gtk_app_));
  });
}

std::string App::local_page_address(std::string_view path) {
  std::string out(local_origin);
  if (path.empty() || path.front() != '/') out += '/';
  out += path;
  return out;
}

std::expected<std::shared_ptr<Window>, std::string> App::create_window(const WindowOptions& options) {
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(options.label))
      return std::unexpected("a window with the label `" + options.label + "` already exists");
  }
  auto window = std::shared_ptr<Window>(new Window(*this, options.label));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (context_.settings.inject_page_api && context_.page_api_scripts)
    for (auto script : *context_.page_api_scripts) {
      std::string text(script);
      WebKitUserScript* user_script =
          webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    }
  if (options.init_script) {
    WebKitUserScript* user_script =
        webkit_user_script_new(options.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
  Bridge::install(content, view, window);
  g_object_unref(content);
  refuse_credential_requests(view);
  GtkWidget* gtk_window = gtk_application_window_new(gtk_app_);
  gtk_window_set_title(GTK_WINDOW(gtk_window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), static_cast<int>(options.width),
                              static_cast<int>(options.height));
  if (options.min_size)
    window->min_size_ = {static_cast<int>(options.min_size->first), static_cast<int>(options.min_size->second)};
  gtk_window_set_resizable(GTK_WINDOW(gtk_window), options.resizable);
  gtk_window_set_decorated(GTK_WINDOW(gtk_window), options.decorations);
  if (options.center) gtk_window_set_position(GTK_WINDOW(gtk_window), GTK_WIN_POS_CENTER);
  if (options.maximized) gtk_window_maximize(GTK_WINDOW(gtk_window));
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  install_recovery(*this, GTK_WINDOW(gtk_window), view, window);
  window->window_ = GTK_WINDOW(gtk_window);
  window->web_view_ = view;
  window->apply_min_size();

  WindowSignals::connect(gtk_window, "focus-in-event", WindowSignals::focus_in, window);
  WindowSignals::connect(gtk_window, "focus-out-event", WindowSignals::focus_out, window);
  WindowSignals::connect(gtk_window, "configure-event", WindowSignals::configure, window);
  gtk_widget_add_events(gtk_window, GDK_PROPERTY_CHANGE_MASK);
  WindowSignals::connect(gtk_window, "property-notify-event", WindowSignals::property_changed, window);
  WindowSignals::connect(gtk_window, "delete-event", WindowSignals::delete_event, window);
  WindowSignals::connect(gtk_window, "destroy", WindowSignals::destroy, window);
  WindowSignals::connect(view, "size-allocate", WindowSignals::view_allocated, window);
  WindowSignals::connect(view, "notify::uri", WindowSignals::uri_changed, window);
  WindowSignals::connect(view, "load-changed", WindowSignals::load_changed, window);

  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(options.label, window);
  }

  std::string address = std::holds_alternative<ExternalPage>(options.first_page)
                            ? std::get<ExternalPage>(options.first_page).address
                            : local_page_address(std::get<LocalPage>(options.first_page).path);
  webkit_web_view_load_uri(view, address.c_str());

  if (options.visible) {
    gtk_widget_show_all(gtk_window);
    if (options.focus) gtk_window_present(GTK_WINDOW(gtk_window));
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }
  return window;
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

void App::forget_window(const Window& window) {
  events_->forget_window(window.label());
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(window.label());
  if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

void App::emit(std::string_view event, const nlohmann::json& payload) { emit_to({}, event, payload); }

void App::emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) {
  emit_text(target, event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void App::emit_text(std::string_view target, std::string_view event, const std::string& payload_json) {
  auto targets = events_->targets(event, target);
  if (targets.empty()) return;
  std::string head = R"({"event":)" + nlohmann::json(event).dump() + R"(,"payload":)" + payload_json;
  struct Delivery {
    std::string label, document, text;
  };
  std::vector<Delivery> deliveries;
  for (auto& t : targets)
    deliveries.push_back({std::move(t.window_label), std::move(t.document),
                          head + R"(,"handlers":)" + nlohmann::json(t.handlers).dump() + "}"});
  // Each goes to the document that listened; by the time it runs, another may have committed.
  post_to_main([this, deliveries = std::move(deliveries)] {
    for (const auto& d : deliveries)
      if (auto w = window(d.label); w && w->alive()) Bridge::deliver_event(*w, d.document, d.text);
  });
}

std::optional<std::string> Window::current_address() const {
  std::lock_guard lock(address_mutex_);
  return address_;
}

void Window::set_current_address(std::optional<std::string> address) {
  std::lock_guard lock(address_mutex_);
  address_ = std::move(address);
}

void Window::on_event(EventHandler handler) { handlers_.push_back(std::move(handler)); }

void Window::emit(const WindowEvent& event) {
  auto self = shared_from_this();  // a handler may close the window
  auto handlers = handlers_;       // or register another handler
  for (auto& handler : handlers) handler(*this, event);
}

void Window::with_web_view(std::function<void(WebKitWebView*)> fn) {
  auto weak = weak_from_this();
  post_to_main([weak, fn = std::move(fn)] {
    if (auto w = weak.lock(); w && w->web_view_) fn(w->web_view_);
  });
}

namespace {
Window::Result gone() { return std::unexpected(std::string("window not found")); }
}  // namespace

Window::Result Window::show() {
  if (!window_) return gone();
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Window::Result Window::close() {
  if (!window_) return gone();
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

Window::Result Window::set_focus() {
  if (!window_) return gone();
  gtk_window_present(window_);
  if (web_view_) gtk_widget_grab_focus(GTK_WIDGET(web_view_));
  return {};
}

Window::Result Window::maximize() {
  if (!window_) return gone();
  center_when_normal_.reset();
  inner_size_.reset();
  gtk_window_maximize(window_);
  return {};
}

Window::Result Window::unmaximize() {
  if (!window_) return gone();
  gtk_window_unmaximize(window_);
  return {};
}

Window::Result Window::set_fullscreen(bool on) {
  if (!window_) return gone();
  if (on) {
    center_when_normal_.reset();
    inner_size_.reset();
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

namespace {
// Whether the window has its own size now, neither maximized, full screen nor tiled.
bool in_own_size(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && !(gdk_window_get_state(gdk) & (other_frame_states | GDK_WINDOW_STATE_TILED));
}
}  // namespace

Window::Result Window::set_decorations(bool on) {
  if (!window_) return gone();
  center_when_normal_.reset();
  inner_size_.reset();
  // A frame that the window manager draws lies around the page; GTK's own title bar is taken
  // from it, and the page keeps its size only if the window grows by it.
  if (web_view_ && in_own_size(window_) && gtk_widget_get_mapped(GTK_WIDGET(web_view_)))
    hold_inner_size({gtk_widget_get_allocated_width(GTK_WIDGET(web_view_)),
                     gtk_widget_get_allocated_height(GTK_WIDGET(web_view_))});
  gtk_window_set_decorated(window_, on);
  return {};
}

Window::Result Window::set_size(double width, double height) {
  if (!window_) return gone();
  const std::pair size{std::max(static_cast<int>(width), min_size_.first),
                       std::max(static_cast<int>(height), min_size_.second)};
  hold_inner_size(size);
  gtk_window_resize(window_, size.first, size.second);
  return {};
}

bool Window::knows_position() const {
  return window_ && !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
}

Window::Result Window::center(std::optional<std::pair<double, double>> inner_size) {
  if (!window_) return gone();
  if (!knows_position()) return std::unexpected(std::string("windows cannot be placed on Wayland"));
  std::pair<int, int> size;
  if (inner_size)
    size = {std::max(static_cast<int>(inner_size->first), min_size_.first),
            std::max(static_cast<int>(inner_size->second), min_size_.second)};
  else
    gtk_window_get_size(window_, &size.first, &size.second);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  auto frame = gdk ? frame_size(gdk) : std::pair{0, 0};
  center_when_normal_.reset();
  if (gdk && in_other_frame_state(gdk)) center_when_normal_ = PendingCenter{size, frame};
  move_to_center(size, frame);
  return {};
}

// The window manager gives a window that leaves the maximized or full-screen state its own frame
// in steps, and announces the frame apart from the new size: the window is centred again at each
// new frame until it has the size it was asked to take with the frame it was last centred for.
void Window::follow_frame(std::optional<std::pair<int, int>> configured_size) {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!center_when_normal_ || !gdk || (gdk_window_get_state(gdk) & other_frame_states)) return;
  auto frame = frame_size(gdk);
  if (frame != center_when_normal_->frame) {
    center_when_normal_->frame = frame;
    move_to_center(center_when_normal_->size, frame);
  } else if (configured_size == center_when_normal_->size) {
    center_when_normal_.reset();
  }
}

void Window::move_to_center(std::pair<int, int> inner_size, std::pair<int, int> frame) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The window manager announces its frame in device pixels; everything else here is logical.
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The window manager puts the frame's top left corner where the window is moved to. A window
  // larger than the work area keeps that corner on it, where its title bar can be grabbed.
  auto start = [scale](int area_start, int area_length, int inner, int framing) {
    const double free = area_length - inner - framing / scale;
    return area_start + (free > 0 ? static_cast<int>(std::lround(free / 2)) : 0);
  };
  gtk_window_move(window_, start(area.x, area.width, inner_size.first, frame.first),
                  start(area.y, area.height, inner_size.second, frame.second));
}

// GTK counts its own title bar (Wayland) into a size it is asked for only when the bar is shown
// at that moment, which it is not while the window leaves full screen, and keeps the window's
// size when the bar comes or goes. What the page lacks is added to the window once the window
// has its own size again; a few corrections within a few seconds, so that a window manager that
// holds another size is not fought, nor a user who resizes the window afterwards.
constexpr int inner_size_corrections = 3;
constexpr gint64 inner_size_wait_us = gint64{3} * G_USEC_PER_SEC;

void Window::hold_inner_size(std::pair<int, int> size) {
  // Under a window manager's frame GTK's sizes are the page's already, and a second request
  // there could undo the window's place.
  const bool own_frame =
      !knows_position() || gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "csd");
  if (own_frame)
    inner_size_ = PendingInnerSize{size, g_get_monotonic_time() + inner_size_wait_us, inner_size_corrections};
  else
    inner_size_.reset();
}

namespace {
// Height of the title bar that GTK draws inside the window itself (Wayland), as GTK counts it
// into the window's size; 0 when there is none or it is hidden (full screen, no decorations).
int own_title_bar_height(GtkWindow* window, GtkWidget* page) {
  struct Seen {
    GtkWidget* page;
    int height = 0;
  } seen{page};
  gtk_container_forall(
      GTK_CONTAINER(window),
      +[](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        if (child == s->page || GTK_IS_POPOVER(child) || !gtk_widget_get_visible(child) ||
            !gtk_widget_get_child_visible(child))
          return;
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(child, &minimum, &natural);
        s->height = std::max(s->height, natural);
      },
      &seen);
  return seen.height;
}
}  // namespace

// The window's minimum is the page's: the window manager's frame lies around the window, but
// GTK's own title bar is inside, so the window's minimum height includes that bar.
void Window::apply_min_size() {
  if (!window_ || (min_size_.first <= 0 && min_size_.second <= 0)) return;
  const int bar =
      web_view_ && gtk_window_get_decorated(window_) ? own_title_bar_height(window_, GTK_WIDGET(web_view_)) : 0;
  if (bar == min_size_title_bar_) return;
  min_size_title_bar_ = bar;
  GdkGeometry geometry{};
  geometry.min_width = min_size_.first;
  geometry.min_height = min_size_.second + bar;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// Once the web view's layout has been still for a moment: while a window changes state, GTK lays
// it out in steps, the page's size at times out of step with the window's.
constexpr guint layout_settle_ms = 150;

void Window::after_layout() {
  if (!inner_size_ && min_size_ == std::pair{0, 0}) return;
  if (layout_check_) g_source_remove(layout_check_);
  layout_check_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, layout_settle_ms,
      +[](gpointer data) -> gboolean {
        auto* w = WindowSignals::get(data);
        if (!w) return G_SOURCE_REMOVE;
        w->layout_check_ = 0;
        if (!w->web_view_) return G_SOURCE_REMOVE;
        w->apply_min_size();
        w->keep_inner_size();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Window>(weak_from_this()),
      +[](gpointer data) { delete static_cast<std::weak_ptr<Window>*>(data); });
}

void Window::keep_inner_size() {
  if (!inner_size_) return;
  if (g_get_monotonic_time() > inner_size_->until) {
    inner_size_.reset();
    return;
  }
  if (!in_own_size(window_)) return;
  GtkWidget* view = GTK_WIDGET(web_view_);
  const std::pair page{gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
  const auto target = inner_size_->size;
  if (page == target || inner_size_->corrections_left-- == 0) {
    inner_size_.reset();
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_resize(window_, width + target.first - page.first, height + target.second - page.second);
}

Window::Result Window::navigate(const std::string& address) {
  if (!web_view_) return gone();
  webkit_web_view_load_uri(web_view_, address.c_str());
  return {};
}

namespace {

// Follows one load of a web view until it is clear whether the engine began a new document: a
// new document's load starts; a same-document navigation never starts one, and the view stops
// loading once it has changed its address in place.
struct NewDocumentLoad {
  WebKitWebView* view;
  gulong started = 0;
  gulong stopped = 0;

  static void finish(const NewDocumentLoad& self, bool same_document) {
    // Copied first: disconnecting frees the handlers' references to the state.
    WebKitWebView* const view = self.view;
    const gulong handlers[] = {self.started, self.stopped};
    for (gulong id : handlers) g_signal_handler_disconnect(view, id);
    if (same_document) webkit_web_view_reload_bypass_cache(view);
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Not the end of a load the page was still busy with.
    if (event == WEBKIT_LOAD_STARTED) finish(**static_cast<std::shared_ptr<NewDocumentLoad>*>(data), false);
  }
  static void on_loading_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (!webkit_web_view_is_loading(view)) finish(**static_cast<std::shared_ptr<NewDocumentLoad>*>(data), true);
  }
  static gulong connect(const std::shared_ptr<NewDocumentLoad>& self, const char* signal, GCallback handler) {
    return g_signal_connect_data(
        self->view, signal, handler, new std::shared_ptr<NewDocumentLoad>(self),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<NewDocumentLoad>*>(data); },
        GConnectFlags(0));
  }
};

}  // namespace

Window::Result Window::navigate_to_new_document(const std::string& address) {
  if (!web_view_) return gone();
  begin_replacing_load(web_view_, address);
  webkit_web_view_load_uri(web_view_, address.c_str());
  auto load = std::make_shared<NewDocumentLoad>(NewDocumentLoad{web_view_});
  load->started = NewDocumentLoad::connect(load, "load-changed", G_CALLBACK(NewDocumentLoad::on_load_changed));
  load->stopped =
      NewDocumentLoad::connect(load, "notify::is-loading", G_CALLBACK(NewDocumentLoad::on_loading_changed));
  return {};
}

void Window::clear_browsing_data(std::function<void(Result)> done) {
  WebKitWebsiteDataManager* manager = web_view_ ? webkit_web_view_get_website_data_manager(web_view_) : nullptr;
  if (!manager) {
    done(gone());
    return;
  }
  auto* pending = new std::function<void(Result)>(std::move(done));
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result)>> finish(static_cast<std::function<void(Result)>*>(data));
        GError* error = nullptr;
        Result outcome;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
          outcome = std::unexpected(std::string(error ? error->message : "clearing website data failed"));
          if (error) g_error_free(error);
        }
        (*finish)(std::move(outcome));
      },
      pending);
}

}  // namespace tovek::shell
