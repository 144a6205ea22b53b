#include "platform/shell/builtin_groups.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <limits>
#include <optional>

#include "platform/shell/events.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/text/ascii.hpp"

namespace tovek::shell {

namespace {

using nlohmann::json;

std::string invalid_arg(const Call& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + std::string(reason);
}

const json* arg(const Call& call, std::string_view key) {
  const json* args = call.json();
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> text_arg(const Call& call, std::string_view key, bool required = true) {
  const json* value = arg(call, key);
  if (value && value->is_string()) return value->get<std::string>();
  if (required || value)
    call.reply.reject(
        invalid_arg(call, key, value ? "expected a string" : "missing required key " + std::string(key)));
  return std::nullopt;
}

// A number that becomes a pixel coordinate: any JSON number whose whole part fits an `int`
// (the fraction is dropped); anything else is answered with a failure.
std::optional<int> int_arg(const Call& call, std::string_view key) {
  const json* value = arg(call, key);
  if (!value || !value->is_number()) {
    call.reply.reject(invalid_arg(call, key, "expected a number"));
    return std::nullopt;
  }
  constexpr int low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
  const double number = value->is_number_unsigned()  ? static_cast<double>(value->get<std::uint64_t>())
                        : value->is_number_integer() ? static_cast<double>(value->get<std::int64_t>())
                                                     : value->get<double>();
  // Compared before any conversion: an `int` cannot hold what lies outside, and NaN fails both.
  if (!(number > low - 1.0 && number < high + 1.0)) {
    call.reply.reject(
        invalid_arg(call, key, "expected a number from " + std::to_string(low) + " to " + std::to_string(high)));
    return std::nullopt;
  }
  return static_cast<int>(number);
}

// The window a window or web-view query is about: the `label` argument, else the caller's.
std::shared_ptr<Window> target_window(App& app, const Call& call) {
  if (const json* label = arg(call, "label"); label && label->is_string()) {
    auto w = app.window(label->get<std::string>());
    if (!w || !w->alive()) call.reply.reject("window not found");
    return w && w->alive() ? w : nullptr;
  }
  if (!call.window || !call.window->alive()) {
    call.reply.reject("window not found");
    return nullptr;
  }
  return call.window;
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
              {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
              {"workArea",
               {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
              {"scaleFactor", scale}};
}

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

bool window_group(App& app, std::string_view command, Call& call) {
  if (command == "get_all_windows") {
    json labels = json::array();
    for (auto& w : app.windows()) labels.push_back(w->label());
    call.reply.resolve(labels);
    return true;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (command == "available_monitors") {
    json list = json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    call.reply.resolve(list);
    return true;
  }
  if (command == "primary_monitor") {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    call.reply.resolve(monitor_json(primary));
    return true;
  }
  if (command == "monitor_from_point") {
    auto x = int_arg(call, "x");
    if (!x) return true;
    auto y = int_arg(call, "y");
    if (!y) return true;
    call.reply.resolve(monitor_json(gdk_display_get_monitor_at_point(display, *x, *y)));
    return true;
  }
  if (command == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    call.reply.resolve(json{{"x", x}, {"y", y}});
    return true;
  }
  if (command == "activity_name" || command == "scene_identifier") {
    // Concepts of mobile window systems; a desktop window has neither.
    call.reply.resolve(nullptr);
    return true;
  }

  static const std::string_view per_window[] = {"scale_factor",
                                                "inner_position",
                                                "outer_position",
                                                "inner_size",
                                                "outer_size",
                                                "is_fullscreen",
                                                "is_minimized",
                                                "is_maximized",
                                                "is_focused",
                                                "is_decorated",
                                                "is_resizable",
                                                "is_maximizable",
                                                "is_minimizable",
                                                "is_closable",
                                                "is_visible",
                                                "is_enabled",
                                                "title",
                                                "current_monitor",
                                                "theme",
                                                "is_always_on_top",
                                                "internal_toggle_maximize"};
  if (std::find(std::begin(per_window), std::end(per_window), command) == std::end(per_window)) return false;
  auto w = target_window(app, call);
  if (!w) return true;
  GtkWindow* gtk = w->gtk_window();
  GtkWidget* widget = GTK_WIDGET(gtk);
  int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  auto state = window_state(gtk);
  json value;
  if (command == "scale_factor") {
    value = scale;
  } else if (command == "inner_position" || command == "outer_position") {
    // A Wayland client is never told where its window is; no made-up place.
    if (!w->knows_position()) {
      call.reply.reject("window position not known on Wayland");
      return true;
    }
    int x = 0, y = 0;
    if (gdk && command == "inner_position") {
      gdk_window_get_origin(gdk, &x, &y);
    } else if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    }
    value = json{{"x", x * scale}, {"y", y * scale}};
  } else if (command == "inner_size") {
    GtkWidget* view = GTK_WIDGET(w->web_view());
    value = json{{"width", gtk_widget_get_allocated_width(view) * scale},
                 {"height", gtk_widget_get_allocated_height(view) * scale}};
  } else if (command == "outer_size") {
    GdkRectangle frame{0, 0, 0, 0};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    value = json{{"width", frame.width * scale}, {"height", frame.height * scale}};
  } else if (command == "is_fullscreen") {
    value = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  } else if (command == "is_minimized") {
    value = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  } else if (command == "is_maximized") {
    value = static_cast<bool>(gtk_window_is_maximized(gtk));
  } else if (command == "is_focused") {
    value = static_cast<bool>(gtk_window_is_active(gtk));
  } else if (command == "is_decorated") {
    value = static_cast<bool>(gtk_window_get_decorated(gtk));
  } else if (command == "is_resizable" || command == "is_maximizable") {
    value = static_cast<bool>(gtk_window_get_resizable(gtk));
  } else if (command == "is_minimizable") {
    value = true;
  } else if (command == "is_closable") {
    value = static_cast<bool>(gtk_window_get_deletable(gtk));
  } else if (command == "is_visible") {
    value = static_cast<bool>(gtk_widget_get_visible(widget));
  } else if (command == "is_enabled") {
    value = static_cast<bool>(gtk_widget_get_sensitive(widget));
  } else if (command == "title") {
    const char* title = gtk_window_get_title(gtk);
    value = title ? title : "";
  } else if (command == "current_monitor") {
    value = gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json(nullptr);
  } else if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    value = dark ? "dark" : "light";
  } else if (command == "is_always_on_top") {
    value = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  } else if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(gtk)) {
      if (gtk_window_is_maximized(gtk))
        gtk_window_unmaximize(gtk);
      else
        gtk_window_maximize(gtk);
    }
    value = nullptr;
  }
  call.reply.resolve(std::move(value));
  return true;
}

bool webview_group(App& app, std::string_view command, Call& call) {
  if (command == "get_all_webviews") {
    json list = json::array();
    for (auto& w : app.windows()) list.push_back(json{{"label", w->label()}, {"windowLabel", w->label()}});
    call.reply.resolve(list);
    return true;
  }
  if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
    return false;
  auto w = target_window(app, call);
  if (!w) return true;
  GtkWidget* view = GTK_WIDGET(w->web_view());
  int scale = gtk_widget_get_scale_factor(view);
  if (command == "webview_position") {
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    call.reply.resolve(json{{"x", allocation.x * scale}, {"y", allocation.y * scale}});
  } else if (command == "webview_size") {
    call.reply.resolve(json{{"width", gtk_widget_get_allocated_width(view) * scale},
                            {"height", gtk_widget_get_allocated_height(view) * scale}});
  } else {
    WebKitSettings* settings = webkit_web_view_get_settings(w->web_view());
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->web_view());
    if (webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    call.reply.resolve(nullptr);
  }
  return true;
}

bool app_group(App& app, std::string_view command, Call& call) {
  const auto& settings = app.context().settings;
  if (command == "name") {
    call.reply.resolve(settings.product_name);
  } else if (command == "version") {
    call.reply.resolve(settings.version);
  } else if (command == "identifier") {
    call.reply.resolve(settings.identifier);
  } else if (command == "shell_version") {
    call.reply.resolve(std::string(shell_version));
  } else if (command == "bundle_type") {
    // Run from a build or a plain install: no package bundle to report.
    call.reply.resolve(nullptr);
  } else if (command == "supports_multiple_windows") {
    call.reply.resolve(true);
  } else if (command == "register_listener" || command == "remove_listener") {
    // The desktop has no application-level events (such as a back button) to deliver,
    // so a registration is accepted and never fires.
    auto event = text_arg(call, "event");
    if (event) call.reply.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

bool event_group(App& app, std::string_view command, Call& call) {
  auto valid_name = [](const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return text::is_ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
  };
  auto event = [&]() -> std::optional<std::string> {
    auto name = text_arg(call, "event");
    if (name && !valid_name(*name)) {
      call.reply.reject(invalid_arg(call, "event", "invalid event name"));
      return std::nullopt;
    }
    return name;
  };
  if (command == "listen") {
    auto name = event();
    if (!name) return true;
    const json* handler = arg(call, "handler");
    if (!handler || !handler->is_number_unsigned()) {
      call.reply.reject(invalid_arg(call, "handler", "expected u64"));
      return true;
    }
    call.reply.resolve(
        app.events_registry().listen(call.window->label(), call.document, *name, handler->get<std::uint64_t>()));
  } else if (command == "unlisten") {
    auto name = event();
    if (!name) return true;
    const json* id = arg(call, "eventId");
    if (!id || !id->is_number_unsigned()) {
      call.reply.reject(invalid_arg(call, "eventId", "expected u64"));
      return true;
    }
    app.events_registry().unlisten(call.window->label(), *name, id->get<std::uint64_t>());
    call.reply.resolve(nullptr);
  } else if (command == "emit" || command == "emit_to") {
    std::string target;
    if (command == "emit_to") {
      const json* t = arg(call, "target");
      if (t && t->is_object() && t->contains("label") && (*t)["label"].is_string())
        target = (*t)["label"];
      else if (t && t->is_string())
        target = t->get<std::string>();
      else {
        call.reply.reject(invalid_arg(call, "target", "expected a window label"));
        return true;
      }
    }
    auto name = event();
    if (!name) return true;
    const json* payload = arg(call, "payload");
    if (command == "emit")
      app.emit(*name, payload ? *payload : json(nullptr));
    else
      app.emit_to(target, *name, payload ? *payload : json(nullptr));
    call.reply.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> base_directory(App& app, std::string_view name) {
  const std::string& id = app.context().settings.identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::filesystem::path> {
    const char* p = g_get_user_special_dir(d);
    return p ? std::optional<std::filesystem::path>(p) : std::nullopt;
  };
  std::filesystem::path home = g_get_home_dir();
  if (name == "home") return home;
  if (name == "config") return g_get_user_config_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "appConfig") return std::filesystem::path(g_get_user_config_dir()) / id;
  if (name == "appData" || name == "appLocalData") return std::filesystem::path(g_get_user_data_dir()) / id;
  if (name == "appCache") return std::filesystem::path(g_get_user_cache_dir()) / id;
  if (name == "appLog") return std::filesystem::path(g_get_user_data_dir()) / id / "logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "font") return std::filesystem::path(g_get_user_data_dir()) / "fonts";
  if (name == "executable") return home / ".local" / "bin";
  if (name == "resource") {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path();
  }
  return std::nullopt;
}

bool path_group(App& app, std::string_view command, Call& call) {
  namespace fs = std::filesystem;
  auto paths_arg = [&]() -> std::optional<std::vector<std::string>> {
    const json* list = arg(call, "paths");
    if (!list || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const json& v) { return v.is_string(); })) {
      call.reply.reject(invalid_arg(call, "paths", "expected a sequence of strings"));
      return std::nullopt;
    }
    return list->get<std::vector<std::string>>();
  };
  if (command == "resolve_directory") {
    auto directory = text_arg(call, "directory");
    if (!directory) return true;
    auto base = base_directory(app, *directory);
    if (!base) {
      call.reply.reject("path.resolve_directory: unknown directory");
      return true;
    }
    auto sub = text_arg(call, "path", false);
    if (sub && fs::path(*sub).is_absolute()) {
      call.reply.reject("path.resolve_directory: path must be relative");
      return true;
    }
    call.reply.resolve((sub ? (*base / *sub) : *base).lexically_normal().string());
  } else if (command == "resolve") {
    auto paths = paths_arg();
    if (!paths) return true;
    std::error_code ec;
    fs::path out = fs::current_path(ec);
    for (const auto& p : *paths) out = fs::path(p).is_absolute() ? fs::path(p) : out / p;
    call.reply.resolve(out.lexically_normal().string());
  } else if (command == "join") {
    auto paths = paths_arg();
    if (!paths) return true;
    fs::path out;
    for (const auto& p : *paths) out /= p;
    call.reply.resolve(out.lexically_normal().string());
  } else if (command == "normalize") {
    auto p = text_arg(call, "path");
    if (p) call.reply.resolve(p->empty() ? std::string(".") : fs::path(*p).lexically_normal().string());
  } else if (command == "dirname") {
    auto p = text_arg(call, "path");
    if (p) call.reply.resolve(fs::path(*p).parent_path().string());
  } else if (command == "extname") {
    auto p = text_arg(call, "path");
    if (!p) return true;
    auto ext = fs::path(*p).extension().string();
    if (ext.empty())
      call.reply.reject("path.extname: path has no extension");
    else
      call.reply.resolve(ext.substr(1));
  } else if (command == "basename") {
    auto p = text_arg(call, "path");
    if (!p) return true;
    std::string base = fs::path(*p).filename().string();
    if (auto ext = text_arg(call, "ext", false); ext && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    call.reply.resolve(base);
  } else if (command == "is_absolute") {
    auto p = text_arg(call, "path");
    if (p) call.reply.resolve(fs::path(*p).is_absolute());
  } else {
    return false;
  }
  return true;
}

GroupHandler unsupported_group(const std::string& group) {
  return [group](App&, std::string_view command, Call& call) {
    call.reply.reject(group + "." + std::string(command) + ": not supported");
    return true;
  };
}

}  // namespace

void register_builtin_groups(App&, std::vector<std::pair<std::string, GroupHandler>>& groups) {
  groups.emplace_back("path", path_group);
  groups.emplace_back("event", event_group);
  groups.emplace_back("window", window_group);
  groups.emplace_back("webview", webview_group);
  groups.emplace_back("app", app_group);
  groups.emplace_back("resources", unsupported_group("resources"));
  groups.emplace_back("image", unsupported_group("image"));
  groups.emplace_back("menu", unsupported_group("menu"));
}

}  // namespace tovek::shell
