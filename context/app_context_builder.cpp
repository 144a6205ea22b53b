/*
 * Assembles the record the window shell starts from, combining fixed settings, package details,
 * the icon and the page store with the permission catalogue and the access table compiled from it.
 * The two steps that can fail, parsing the version and compiling the table, run before the record
 * is put together, so an error leaves nothing half built.
 */
#include "context/app_context_builder.hpp"

#include <memory>

#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"
#include "context/window_icon.hpp"
#include "platform/semver/semver.hpp"
#include "platform/shell/page_api_script.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::context {
namespace {

constexpr std::string_view product_name = "Tovek-automation";
// Used twice: as plain text in the settings and parsed into the package details. It must stay a
// valid semantic version, or build_app_context fails on each call.
constexpr std::string_view version_text = "1.0.0";

shell::AppSettings make_settings() {
  shell::AppSettings settings;
  settings.product_name = product_name;
  settings.version = version_text;
  settings.identifier = build::identifier;
  // The front end is a directory of local pages (the asset store), not an address.
  settings.frontend_dir = "../dist-stub";
  settings.package_icons = {
      "panels/automation/desktop-icons/32x32.png",      "panels/automation/desktop-icons/128x128.png",
      "panels/automation/desktop-icons/128x128@2x.png", "panels/automation/desktop-icons/icon.png",
      "panels/automation/desktop-icons/icon.ico",
  };
  settings.inject_page_api = true;
  // Without an application id GTK does not make instances unique: each started instance,
  // also one opened for another panel address, runs its own windows.
  settings.toolkit_app_id = false;
  settings.prototype_freezing = false;
  settings.asset_protocol = false;
  settings.content_security_policy = std::nullopt;
  return settings;
}

}  // namespace

std::expected<shell::AppContext, std::string> build_app_context(AssetStore asset_store) {
  shell::AppSettings settings = make_settings();
  // The store moves to the heap because the context holds it through a pointer; the parameter is
  // empty of use after this line.
  auto store = std::make_unique<AssetStore>(std::move(asset_store));

  auto version = semver::parse(version_text);
  if (!version) return std::unexpected("the package version does not parse: " + version.error());
  shell::PackageDetails package{
      .name = std::string(product_name),
      .version = std::move(*version),
      .authors = "Tovek",
      .description = "Tovek desktop standalone \u2014 automation",
      .package_name = "tovek_automation",
  };

  // The order matters: the table is compiled from the catalogue while it is still in place, and
  // the catalogue is moved into the context afterwards. The table's keys are strings of their own,
  // so that move does not disturb them.
  acl::PermissionCatalog catalog = build_permission_catalog();
  auto table = build_access_table(catalog);
  if (!table) return std::unexpected("the access table does not compile: " + table.error());

  return shell::AppContext{
      .settings = std::move(settings),
      .asset_store = std::move(store),
      .window_icon =
          shell::Icon{.rgba = window_icon_pixels(), .width = window_icon_side, .height = window_icon_side},
      .app_icon = std::nullopt,
      .package = std::move(package),
      .permission_catalog = std::move(catalog),
      .access_table = std::move(*table),
      .has_own_permissions = true,
      .page_api_scripts = std::vector<std::string_view>{shell::page_api_script()},
  };
}

}  // namespace tovek::context
