#include "context/app_context_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"
#include "platform/shell/page_api_script.hpp"
#include "tests/support/name_lists.hpp"
#include "tovek/build_settings.hpp"

namespace {

using namespace tovek;

TEST(AppContext, CarriesTheApplicationsIdentity) {
  auto built = context::build_app_context(context::make_asset_store());
  ASSERT_TRUE(built.has_value()) << built.error();
  const shell::AppContext& ctx = *built;

  EXPECT_EQ(ctx.settings.product_name, "Tovek-automation");
  EXPECT_EQ(ctx.settings.version, "1.0.0");
  EXPECT_EQ(ctx.settings.identifier, build::identifier);
  EXPECT_EQ(ctx.settings.identifier, std::string(build::reverse_domain_prefix) + ".desktop.automation");
  EXPECT_EQ(ctx.settings.frontend_dir, "../dist-stub");
  EXPECT_EQ(ctx.settings.package_icons,
            (std::vector<std::string>{
                "panels/automation/desktop-icons/32x32.png", "panels/automation/desktop-icons/128x128.png",
                "panels/automation/desktop-icons/128x128@2x.png", "panels/automation/desktop-icons/icon.png",
                "panels/automation/desktop-icons/icon.ico"}));
  EXPECT_TRUE(ctx.settings.inject_page_api);
  EXPECT_FALSE(ctx.settings.toolkit_app_id);
  EXPECT_FALSE(ctx.settings.prototype_freezing);
  EXPECT_FALSE(ctx.settings.asset_protocol);
  EXPECT_FALSE(ctx.settings.content_security_policy.has_value());

  EXPECT_EQ(ctx.package.name, "Tovek-automation");
  EXPECT_EQ(ctx.package.version, (semver::Version{1, 0, 0, "", ""}));
  EXPECT_EQ(ctx.package.authors, "Tovek");
  EXPECT_EQ(ctx.package.description, "Tovek desktop standalone \xE2\x80\x94 automation");
  EXPECT_EQ(ctx.package.description.size(), 39u);
  EXPECT_EQ(ctx.package.package_name, "tovek_automation");
}

TEST(AppContext, CarriesPagesIconPermissionsAndScripts) {
  auto built = context::build_app_context(context::make_asset_store());
  ASSERT_TRUE(built.has_value()) << built.error();
  const shell::AppContext& ctx = *built;

  ASSERT_NE(ctx.asset_store, nullptr);
  ASSERT_TRUE(ctx.asset_store->get("/index.html").has_value());
  EXPECT_EQ(ctx.asset_store->get("/index.html")->size(), 472u);

  ASSERT_TRUE(ctx.window_icon.has_value());
  EXPECT_EQ(ctx.window_icon->width, 32u);
  EXPECT_EQ(ctx.window_icon->height, 32u);
  EXPECT_EQ(ctx.window_icon->rgba.size(), 4096u);
  EXPECT_FALSE(ctx.app_icon.has_value());

  EXPECT_EQ(ctx.permission_catalog.size(), 11u);
  // The application's table, whose keys the access-table tests check exactly.
  const auto granted = context::granted_command_keys(context::build_permission_catalog());
  ASSERT_TRUE(granted.has_value()) << granted.error();
  std::vector<std::string> keys;
  for (const auto& [key, entries] : ctx.access_table.allowed) keys.push_back(key);
  EXPECT_TRUE(test::same_names(keys, "in the context's table", *granted, "granted by the catalogue"));
  EXPECT_TRUE(ctx.has_own_permissions);

  ASSERT_TRUE(ctx.page_api_scripts.has_value());
  ASSERT_EQ(ctx.page_api_scripts->size(), 1u);
  EXPECT_EQ(ctx.page_api_scripts->front().data(), shell::page_api_script().data());  // borrowed
}

}  // namespace
