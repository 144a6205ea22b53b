/*
 * Builds the permission catalogue from name tables held in the code. Three kinds of entry result:
 * the application's own list without a default set, the "core" entry with a default set but no
 * permissions, and one entry per built-in group with both. The members of "core" point to the
 * groups' default sets, and those point to allow permissions in the same group, which is the chain
 * granted_command_keys follows. A name that breaks the chain does not fail here but later, when
 * the access table is built.
 */
#include "context/permission_catalog_contents.hpp"

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/acl/permission_naming.hpp"

namespace tovek::context {
namespace {

using Names = std::vector<std::string_view>;

// One built-in group before it is expanded into a permission list. Each name in `default_commands`
// must also stand in `commands`: permissions are created from `commands` alone, so a default name
// without one would make granted_command_keys fail with an unknown permission. The views refer to
// string literals, so copying them is cheap and they stay valid.
struct EntrySource {
  std::string_view key;
  Names commands;
  Names default_commands;  // the default set's members, by the command each allows
};

// The tables keep their hand-made layout.
// clang-format off
// The application's own page commands: the names of the dispatcher's rows
// (src/commands/dispatch.cpp), in ascending byte order.
constexpr std::string_view app_commands[] = {
    "tovek_app_ready",     "tovek_gate_open",    "tovek_gate_show",          "tovek_open_app_window",
    "tovek_open_window",   "tovek_signin_forget", "tovek_signin_forget_here", "tovek_signin_mint",
    "tovek_signin_share",  "tovek_signin_state", "tovek_update_begin",       "tovek_update_chunk",
    "tovek_update_install", "tovek_window_ctl",   "tts_available",            "tts_speak",
    "tts_stop",            "wevo_devtools",      "wevo_private_window",      "wevo_set_options",
};
// clang-format on

// The position of the first name that does not come after the one before it; the list's size
// when none.
template <std::size_t N>
constexpr std::size_t first_out_of_order(const std::string_view (&names)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    // Equality counts as out of order, which is how a repeat is caught. For {"a", "c", "b"} the
    // result is 2, for {"a", "a"} it is 1, and for {"a", "b"} it is 2, the size. A list of one
    // name passes without a comparison.
    if (names[i] <= names[i - 1]) return i;
  }
  return N;
}
// Ascending byte order, as the access table lists its keys, so a name is found at a glance and a
// repeat stands out. On failure the compiler shows the misplaced name's position (from 0) on the
// left and the list's size on the right.
constexpr std::size_t first_misplaced = first_out_of_order(app_commands);
// Checked while compiling, so a command added in the wrong place stops the build instead of
// reaching the catalogue.
static_assert(first_misplaced == std::size(app_commands),
              "app_commands must be in ascending byte order, each name once");

// clang-format off

// The members of the "core" default set: each group's default set, in this order.
constexpr std::string_view core_default_members[] = {
    "core:path:default", "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

// The window shell's built-in groups; each has a default set.
std::vector<EntrySource> builtin_entries() {
  // In each row the first list holds all commands of the group and the second those granted by
  // default. For most groups both hold the same names, but "core:app", "core:webview" and
  // "core:window" keep commands back: "core:webview" lists 18 and grants 4. A command kept back
  // still gets its allow and deny permissions, yet no key in the access table. Names may recur
  // between groups, because each group has its own list and key prefix: "close" is granted as
  // "plugin:resources|close", while the "close" of "core:window" is not granted. The order of the
  // second list survives in the default set but not in the sorted keys.
  return {
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
      "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "version", "shell_version"},
     {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"get_all_windows", "scale_factor",       "inner_position",     "outer_position",       "inner_size",
      "outer_size",      "is_fullscreen",      "is_minimized",       "is_maximized",         "is_focused",
      "is_decorated",    "is_resizable",       "is_maximizable",     "is_minimizable",       "is_closable",
      "is_visible",      "is_enabled",         "title",              "current_monitor",      "primary_monitor",
      "monitor_from_point", "available_monitors", "cursor_position", "theme",                "is_always_on_top",
      "activity_name",   "scene_identifier",   "internal_toggle_maximize"}},
  };
}
// clang-format on

acl::PermissionGroup default_group(std::vector<std::string> members) {
  // The meaning of the members depends on the entry the group is put in: for "core" they name
  // other entries' default sets, for a built-in group they are identifiers of its own allow
  // permissions.
  return acl::PermissionGroup{.identifier = "default", .description = "", .members = std::move(members)};
}

// Expands each command into two rules, one that allows it and one that denies it. The deny rule
// leaves its allow list empty, so code that collects allowed commands can walk over all rules
// without telling them apart. No default set is filled in; callers that need one add it
// afterwards.
acl::PermissionList make_list(std::span<const std::string_view> commands) {
  acl::PermissionList list;
  for (std::string_view command : commands) {
    std::string allow_id = acl::allow_permission_for(command);
    std::string deny_id = acl::deny_permission_for(command);
    // The identifier is needed twice, as the key and inside the rule, so it is copied rather than
    // moved.
    list.permissions.emplace(allow_id,
                             acl::PermissionRule{.identifier = allow_id, .allow = {std::string(command)}});
    list.permissions.emplace(deny_id, acl::PermissionRule{.identifier = deny_id, .deny = {std::string(command)}});
  }
  return list;
}

}  // namespace

acl::PermissionCatalog build_permission_catalog() {
  acl::PermissionCatalog catalog;
  // Without a default set, since granted_command_keys takes every allow rule of this entry. Adding
  // a name to app_commands is therefore enough to grant it.
  catalog.emplace(app_permissions_key, make_list(app_commands));

  acl::PermissionList core;
  // This entry carries references alone. Each must be a built-in entry's key followed by
  // ":default", so a group added to builtin_entries is not granted until it is also listed in
  // core_default_members.
  core.default_set = default_group({std::begin(core_default_members), std::end(core_default_members)});
  catalog.emplace(core_permissions_key, std::move(core));

  // The loop keeps the returned vector alive until it ends, so `source` stays valid throughout the
  // body.
  for (const EntrySource& source : builtin_entries()) {
    acl::PermissionList list = make_list(source.commands);
    std::vector<std::string> members;
    // Uses the same naming function as make_list, so that each member matches a key in the list's
    // permissions exactly.
    for (std::string_view command : source.default_commands) members.push_back(acl::allow_permission_for(command));
    list.default_set = default_group(std::move(members));
    catalog.emplace(source.key, std::move(list));
  }
  return catalog;
}

}  // namespace tovek::context
