/*
 * Turns the permission catalogue into the access table in two stages. granted_command_keys walks
 * the catalogue and yields a sorted list of distinct command keys; build_access_table then
 * attaches the same four grants to each key, and each grant pairs one origin with the three window
 * label patterns. Every step returns std::expected, so the first unknown name or uncompilable
 * pattern ends the build with its message and no partial table gets out.
 */
#include "context/access_table_contents.hpp"

#include <algorithm>
#include <string_view>

#include "context/permission_catalog_contents.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::context {
namespace {

constexpr std::string_view window_labels[] = {"main", "tovek-battle-*", "private-*"};
constexpr std::string_view group_prefix = "core:";
constexpr std::string_view default_suffix = ":default";

// Takes the origin as a result rather than a value, so callers can pass the outcome of
// OriginRule::remote straight in; a failed origin comes back unchanged as this function's error,
// before a window pattern is compiled.
std::expected<acl::GrantEntry, std::string> make_entry(std::expected<acl::OriginRule, std::string> origin) {
  if (!origin) return std::unexpected(origin.error());
  acl::GrantEntry entry{.origin = std::move(*origin)};
  entry.windows.reserve(std::size(window_labels));
  for (std::string_view label : window_labels) {
    auto glob = url::LabelGlob::compile(label);
    if (!glob)
      return std::unexpected("window label pattern \"" + std::string(label) +
                             "\" does not compile: " + glob.error());
    entry.windows.push_back(std::move(*glob));
  }
  return entry;
}

// The four grants every key has, in this order: local pages, then https pages on the panel
// host, on the second platform host and on any sub-domain of the platform domain.
std::expected<std::vector<acl::GrantEntry>, std::string> make_grants() {
  const std::string remote_texts[] = {
      std::string(build::platform_origin),
      "https://" + std::string(build::second_platform_host),
      "https://*." + std::string(build::platform_domain),
  };
  std::vector<acl::GrantEntry> grants;
  grants.reserve(1 + std::size(remote_texts));
  auto local = make_entry(acl::OriginRule::local());
  if (!local) return std::unexpected(local.error());
  grants.push_back(std::move(*local));
  for (const std::string& text : remote_texts) {
    auto remote = make_entry(acl::OriginRule::remote(text));
    if (!remote) return std::unexpected(remote.error());
    grants.push_back(std::move(*remote));
  }
  return grants;
}

// Resolves permission identifiers to the commands they allow and appends those to `keys`, each
// with `key_prefix` in front. An identifier missing from the list's own permissions is an error,
// but keys appended before it stay in the vector, so the caller must drop `keys` on failure.
std::expected<void, std::string> add_allowed_commands(const acl::PermissionList& list, std::string_view key_prefix,
                                                      const std::vector<std::string>& identifiers,
                                                      std::vector<std::string>& keys) {
  for (const std::string& id : identifiers) {
    const auto rule = list.permissions.find(id);
    if (rule == list.permissions.end()) return std::unexpected("unknown permission \"" + id + "\"");
    for (const std::string& command : rule->second.allow) keys.push_back(std::string(key_prefix) + command);
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> granted_command_keys(const acl::PermissionCatalog& catalog) {
  std::vector<std::string> keys;

  const auto own = catalog.find(app_permissions_key);
  if (own == catalog.end())
    return std::unexpected("the catalogue has no \"" + std::string(app_permissions_key) + "\" entry");
  // The application's own list has no default set: all its permissions count, and the commands are
  // entered without a prefix. Deny permissions pass through here too, but add nothing because
  // their allow list is empty.
  for (const auto& [id, rule] : own->second.permissions) {
    for (const std::string& command : rule.allow) keys.push_back(command);
  }

  const auto core = catalog.find(core_permissions_key);
  if (core == catalog.end() || !core->second.default_set) {
    return std::unexpected("the catalogue has no \"" + std::string(core_permissions_key) + "\" default set");
  }
  for (const std::string& member : core->second.default_set->members) {
    if (!member.starts_with(group_prefix) || !member.ends_with(default_suffix)) {
      return std::unexpected("\"" + member + "\" does not name a group's default set");
    }
    // For "core:path:default" this cuts off ":default" and leaves "core:path", the catalogue key;
    // the prefix below becomes "plugin:path|", so the command "join" ends up as
    // "plugin:path|join".
    const std::string_view entry_key = std::string_view(member).substr(0, member.size() - default_suffix.size());
    const auto entry = catalog.find(entry_key);
    if (entry == catalog.end() || !entry->second.default_set) {
      return std::unexpected("\"" + member + "\" names no default set of the catalogue");
    }
    const std::string key_prefix = "plugin:" + std::string(entry_key.substr(group_prefix.size())) + "|";
    if (auto added = add_allowed_commands(entry->second, key_prefix, entry->second.default_set->members, keys);
        !added) {
      return std::unexpected(added.error());
    }
  }
  // unique removes neighbouring repeats only, so the sort has to come first.
  std::ranges::sort(keys);
  keys.erase(std::ranges::unique(keys).begin(), keys.end());
  return keys;
}

std::expected<acl::AccessTable, std::string> build_access_table(const acl::PermissionCatalog& catalog) {
  auto keys = granted_command_keys(catalog);
  if (!keys) return std::unexpected(keys.error());
  acl::AccessTable table;
  // The grants are built anew for each key because they are moved into the table together with it.
  for (std::string& key : *keys) {
    auto grants = make_grants();
    if (!grants) return std::unexpected(grants.error());
    table.allowed.emplace(std::move(key), std::move(*grants));
  }
  return table;
}

}  // namespace tovek::context
