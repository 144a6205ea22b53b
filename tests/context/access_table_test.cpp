#include "context/access_table_contents.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context/permission_catalog_contents.hpp"
#include "platform/acl/access_check.hpp"
#include "platform/url/url.hpp"
#include "tests/context/own_commands.hpp"
#include "tests/support/name_lists.hpp"
#include "tovek/build_settings.hpp"

namespace {

using namespace tovek;

const acl::AccessTable& table() {
  static const acl::AccessTable built = [] {
    auto t = context::build_access_table(context::build_permission_catalog());
    if (!t) ADD_FAILURE() << t.error();
    return std::move(*t);
  }();
  return built;
}

// What the command bridge answers before handing the call on: "granted", or the refusal.
std::string answer(std::string_view key, const std::optional<std::string>& page, std::string_view window) {
  std::optional<url::Url> address;
  if (page) {
    auto parsed = url::parse(*page);
    if (!parsed) return "unparsable test address: " + parsed.error().message;
    address = std::move(*parsed);
  }
  const acl::PageOrigin origin = address ? acl::PageOrigin::remote(*address) : acl::PageOrigin::local();
  const auto grant = acl::resolve(table(), key, origin, window, window);
  return grant ? "granted" : acl::not_allowed_text(key);
}

std::string https(std::string_view host, std::string_view rest = "/") {
  return "https://" + std::string(host) + std::string(rest);
}

const std::string panel_host(build::panel_host);
const std::string panel_page = https(build::panel_host, "/any/path?q#f");

struct Case {
  std::string key;
  std::optional<std::string> page;  // none: a local page of the application
  std::string window;
  bool granted;
};

TEST(AccessTable, DecidesWhoMayCallWhat) {
  const std::optional<std::string> local;
  const std::string domain(build::platform_domain);
  const std::vector<Case> cases = {
      // The panel page in the main window.
      {"tovek_window_ctl", panel_page, "main", true},
      {"tts_speak", panel_page, "main", true},
      {"plugin:window|title", panel_page, "main", true},
      {"plugin:app|shell_version", panel_page, "main", true},
      {"plugin:tray|new", panel_page, "main", true},
      {"wevo_set_options", panel_page, "main", true},
      {"wevo_devtools", panel_page, "main", true},
      // Window labels.
      {"tovek_window_ctl", panel_page, "tovek-game", false},
      {"tts_speak", panel_page, "tovek-game", false},
      {"plugin:window|title", panel_page, "tovek-game", false},
      {"tts_speak", panel_page, "private-", true},
      {"tts_speak", panel_page, "private-abc", true},
      {"tts_speak", panel_page, "tovek-battle-", true},
      {"tts_speak", panel_page, "tovek-battle-7", true},
      {"tts_speak", panel_page, "private", false},
      {"tts_speak", panel_page, "Private-x", false},
      {"tts_speak", panel_page, "Tovek-battle-1", false},
      {"tts_speak", panel_page, "Main", false},
      {"tts_speak", panel_page, "main ", false},
      {"tts_speak", panel_page, " main", false},
      {"tts_speak", panel_page, "xmain", false},
      {"tts_speak", panel_page, "", false},
      // Page addresses.
      {"tts_speak", https(panel_host + ":8443", "/app"), "main", false},
      {"tts_speak", https(panel_host + ":443", "/app"), "main", true},
      {"tts_speak", "http://" + panel_host + "/app", "main", false},
      {"tts_speak", "wss://" + panel_host + "/app", "main", false},
      {"tts_speak", https("user:secret@" + panel_host), "main", true},
      {"tts_speak", https("a.b." + domain), "main", true},
      {"tts_speak", https(domain), "main", false},
      {"tts_speak", https(build::second_platform_host), "main", true},
      {"tts_speak", https("evil.example"), "main", false},
      {"tts_speak", https(panel_host + ".evil.example"), "main", false},
      {"tts_speak", https("evil" + domain), "main", false},
      {"tts_speak", https("a.b." + domain + ":8443"), "main", false},
      // Local pages.
      {"tts_speak", local, "main", true},
      {"plugin:window|title", local, "private-x", true},
      {"tts_speak", local, "tovek-game", false},
      // Keys outside the table, and keys that differ only in spelling.
      {"plugin:window|close", panel_page, "main", false},
      {"plugin:window|close", local, "main", false},
      {"plugin:window|close", https(build::second_platform_host), "private-1", false},
      {"plugin:window|set_title", panel_page, "main", false},
      {"plugin:webview|create_webview_window", panel_page, "main", false},
      {"TTS_SPEAK", panel_page, "main", false},
      {"tts_speak ", panel_page, "main", false},
      {"plugin:window|title ", panel_page, "main", false},
      {"tovek_no_such_command", panel_page, "main", false},
      {"", panel_page, "main", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from " << c.page.value_or("local page") << " in " << c.window);
    EXPECT_EQ(answer(c.key, c.page, c.window), c.granted ? "granted" : "Command " + c.key + " not allowed by ACL");
  }
}

TEST(AccessTable, RefusalNamesTheCommand) {
  EXPECT_EQ(answer("tovek_window_ctl", panel_page, "tovek-game"), "Command tovek_window_ctl not allowed by ACL");
  EXPECT_EQ(answer("plugin:window|close", panel_page, "main"), "Command plugin:window|close not allowed by ACL");
}

TEST(AccessTable, PanelPageIsGrantedByTheLocalFreeEntries) {
  const url::Url address = *url::parse(panel_page);
  const auto grant = acl::resolve(table(), "tts_speak", acl::PageOrigin::remote(address), "main", "main");
  ASSERT_TRUE(grant.has_value());
  // The panel-host entry and the sub-domain entry both admit it, in table order.
  const auto& entries = table().allowed.at("tts_speak");
  EXPECT_EQ(*grant, (std::vector<const acl::GrantEntry*>{&entries[1], &entries[3]}));
}

const std::vector<std::pair<std::string, std::vector<std::string>>> builtin_keys = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

TEST(AccessTable, HoldsTheGrantedKeysInByteOrder) {
  std::vector<std::string> expected = test::own_commands;
  for (const auto& [group, commands] : builtin_keys) {
    for (const std::string& command : commands) expected.push_back("plugin:" + group + "|" + command);
  }
  std::vector<std::string> keys;
  for (const auto& [key, entries] : table().allowed) keys.push_back(key);
  EXPECT_TRUE(test::same_names(keys, "granted by the table", expected,
                               "expected (tests/context/own_commands.hpp and builtin_keys here)"));
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].compare(keys[i]), 0);

  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
}

TEST(AccessTable, EveryKeyHasTheFourEntriesInOrder) {
  const std::vector<std::string> remote_texts = {
      std::string(build::platform_origin),
      "https://" + std::string(build::second_platform_host),
      "https://*." + std::string(build::platform_domain),
  };
  EXPECT_EQ(remote_texts[0], "https://" + panel_host);
  for (const auto& [key, entries] : table().allowed) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].origin.is_local());
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* remote = entries[i].origin.remote_rule();
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->pattern.text(), remote_texts[i - 1]);
    }
    for (const acl::GrantEntry& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 3u);
      EXPECT_EQ(entry.windows[0].text(), "main");
      EXPECT_EQ(entry.windows[1].text(), "tovek-battle-*");
      EXPECT_EQ(entry.windows[2].text(), "private-*");
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope_id.has_value());
    }
  }
}

TEST(AccessTable, AnInconsistentCatalogueIsAnError) {
  auto catalog = context::build_permission_catalog();
  catalog.at("core").default_set->members.push_back("core:nothing:default");
  EXPECT_FALSE(context::build_access_table(catalog).has_value());

  catalog = context::build_permission_catalog();
  catalog.at("core:path").default_set->members.push_back("allow-no-such-thing");
  EXPECT_FALSE(context::build_access_table(catalog).has_value());

  catalog = context::build_permission_catalog();
  catalog.erase("__app-acl__");
  EXPECT_FALSE(context::build_access_table(catalog).has_value());
}

}  // namespace
