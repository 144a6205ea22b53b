#include "context/permission_catalog_contents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/acl/permission_naming.hpp"
#include "tests/context/own_commands.hpp"
#include "tests/support/name_lists.hpp"

namespace {

using tovek::acl::PermissionCatalog;
using tovek::context::build_permission_catalog;

TEST(PermissionCatalog, EntriesInByteOrderWithTheirCounts) {
  const PermissionCatalog catalog = build_permission_catalog();
  struct Row {
    std::string key;
    std::size_t permissions;
    int default_members;  // -1: no default set
  };
  const std::size_t own = 2 * tovek::test::own_commands.size();  // an allow and a deny each
  const std::vector<Row> expected = {
      {"__app-acl__", own, -1}, {"core", 0, 9},          {"core:app", 30, 8},      {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1},
      {"core:tray", 24, 12},    {"core:webview", 36, 4}, {"core:window", 156, 28},
  };
  ASSERT_EQ(catalog.size(), expected.size());
  std::size_t i = 0;
  for (const auto& [key, list] : catalog) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(list.permissions.size(), expected[i].permissions);
    if (expected[i].default_members < 0) {
      EXPECT_FALSE(list.default_set.has_value());
    } else {
      ASSERT_TRUE(list.default_set.has_value());
      EXPECT_EQ(list.default_set->identifier, "default");
      EXPECT_EQ(list.default_set->description, "");
      EXPECT_EQ(list.default_set->members.size(), static_cast<std::size_t>(expected[i].default_members));
    }
    EXPECT_TRUE(list.permission_groups.empty());
    EXPECT_FALSE(list.scope_schema.has_value());
    ++i;
  }
}

TEST(PermissionCatalog, OwnEntryAllowsAndDeniesEachOwnCommand) {
  std::vector<std::string> expected;
  for (const std::string& command : tovek::test::own_commands) {
    expected.push_back(tovek::acl::allow_permission_for(command));
    expected.push_back(tovek::acl::deny_permission_for(command));
  }
  const PermissionCatalog catalog = build_permission_catalog();
  std::vector<std::string> ids;
  for (const auto& [id, rule] : catalog.at("__app-acl__").permissions) ids.push_back(id);
  EXPECT_TRUE(
      tovek::test::same_names(ids, "in the catalogue", expected, "expected from tests/context/own_commands.hpp"));
}

TEST(PermissionCatalog, EveryRuleFollowsTheNamingRule) {
  for (const auto& [key, list] : build_permission_catalog()) {
    SCOPED_TRACE(key);
    bool seen_deny = false;
    for (const auto& [id, rule] : list.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(rule.identifier, id);
      const auto command = tovek::acl::command_of_permission(id);
      ASSERT_TRUE(command.has_value());
      const bool allows = id.starts_with("allow-");
      EXPECT_FALSE(allows && seen_deny) << "an allow- rule after a deny- rule";
      seen_deny = seen_deny || !allows;
      EXPECT_EQ(rule.allow, allows ? std::vector<std::string>{*command} : std::vector<std::string>{});
      EXPECT_EQ(rule.deny, allows ? std::vector<std::string>{} : std::vector<std::string>{*command});
      // Both permissions of the command are in the entry.
      const std::string twin =
          allows ? tovek::acl::deny_permission_for(*command) : tovek::acl::allow_permission_for(*command);
      EXPECT_TRUE(list.permissions.contains(twin));
      EXPECT_FALSE(rule.description || rule.scope_allow || rule.scope_deny || rule.platforms || rule.version);
    }
  }
}

TEST(PermissionCatalog, DefaultSetsNameExistingPermissions) {
  const PermissionCatalog catalog = build_permission_catalog();
  for (const auto& [key, list] : catalog) {
    if (key == "__app-acl__" || key == "core") continue;
    SCOPED_TRACE(key);
    for (const std::string& member : list.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      EXPECT_TRUE(list.permissions.contains(member)) << member;
    }
  }
  const std::vector<std::string> core_members = {
      "core:path:default",      "core:event:default", "core:window:default",
      "core:webview:default",   "core:app:default",   "core:image:default",
      "core:resources:default", "core:menu:default",  "core:tray:default",
  };
  EXPECT_EQ(catalog.at("core").default_set->members, core_members);
  for (const std::string& member : core_members) {
    const std::string entry = member.substr(0, member.size() - std::string(":default").size());
    ASSERT_TRUE(catalog.contains(entry)) << entry;
    EXPECT_TRUE(catalog.at(entry).default_set.has_value()) << entry;
  }
}

TEST(PermissionCatalog, NamingRuleRoundTrips) {
  const PermissionCatalog catalog = build_permission_catalog();
  const auto& own = catalog.at("__app-acl__").permissions;
  ASSERT_TRUE(own.contains("allow-tovek-signin-forget-here"));
  ASSERT_TRUE(own.contains("deny-tovek-signin-forget-here"));
  EXPECT_EQ(tovek::acl::command_of_permission("allow-tovek-signin-forget-here"), "tovek_signin_forget_here");
  EXPECT_EQ(tovek::acl::command_of_permission("deny-tovek-signin-forget-here"), "tovek_signin_forget_here");
  EXPECT_EQ(tovek::acl::allow_permission_for("tovek_signin_forget_here"), "allow-tovek-signin-forget-here");
  EXPECT_EQ(tovek::acl::command_of_permission("tovek-signin"), std::nullopt);

  const auto& deny = own.at("deny-wevo-set-options");
  EXPECT_EQ(deny.deny, std::vector<std::string>{"wevo_set_options"});
  EXPECT_TRUE(deny.allow.empty());
}

TEST(PermissionCatalog, DefaultSetsOfWindowAndWebviewAreQueriesOnly) {
  const PermissionCatalog catalog = build_permission_catalog();
  EXPECT_EQ(catalog.at("core:webview").default_set->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  const auto& window = catalog.at("core:window").default_set->members;
  ASSERT_EQ(window.size(), 28u);
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  for (const std::string& member : window) {
    SCOPED_TRACE(member);
    // Queries, the one exception aside: nothing that sets, creates, closes, shows or moves.
    for (const char* verb : {"allow-set-", "allow-create", "allow-close", "allow-destroy", "allow-show",
                             "allow-hide", "allow-start-", "allow-center", "allow-maximize", "allow-minimize"}) {
      EXPECT_FALSE(member.starts_with(verb));
    }
  }
  const auto& app = catalog.at("core:app").default_set->members;
  EXPECT_EQ(app, (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                           "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                           "allow-remove-listener", "allow-supports-multiple-windows"}));
}

TEST(PermissionCatalog, SharedNamesAreSeparateCommandsOfTheirGroups) {
  const PermissionCatalog catalog = build_permission_catalog();
  for (const char* group : {"core:image", "core:menu", "core:tray"})
    EXPECT_TRUE(catalog.at(group).permissions.contains("allow-new"));
  for (const char* group : {"core:menu", "core:tray", "core:window"})
    EXPECT_TRUE(catalog.at(group).permissions.contains("allow-set-icon"));
  EXPECT_TRUE(catalog.at("core:resources").permissions.contains("allow-close"));
  EXPECT_TRUE(catalog.at("core:window").permissions.contains("allow-close"));
}

}  // namespace
