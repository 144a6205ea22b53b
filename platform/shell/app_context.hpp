// The application's generated configuration as the window shell consumes it. The application
// fills it (its context builder); the shell only reads it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/access_table.hpp"
#include "platform/acl/permission_catalog.hpp"
#include "platform/semver/semver.hpp"

namespace tovek::shell {

// The application's local pages, served by the shell under its own scheme.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void prepare() = 0;
  // Decompressed bytes of the page at `path` (with its leading '/'), or none.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every stored path with its stored (compressed) bytes.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const = 0;
  // Content-security hashes for a page: the global ones, then the page's own.
  virtual std::vector<std::string_view> script_hashes(std::string_view path) const = 0;
};

struct Icon {
  std::span<const std::uint8_t> rgba;  // rows top-down, 4 bytes a pixel: R, G, B, A
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dir;
  std::vector<std::string> package_icons;
  bool inject_page_api = true;
  bool toolkit_app_id = false;  // give `identifier` to GTK as the application id
  bool prototype_freezing = false;
  bool asset_protocol = false;
  std::optional<std::string> content_security_policy;
};

struct PackageDetails {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppSettings settings;
  std::unique_ptr<AssetSource> asset_store;
  std::optional<Icon> window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageDetails package;
  acl::PermissionCatalog permission_catalog;
  acl::AccessTable access_table;
  bool has_own_permissions = false;
  std::optional<std::vector<std::string_view>> page_api_scripts;
};

}  // namespace tovek::shell
