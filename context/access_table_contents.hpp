// The application's access table: every granted command, own or built-in, open to the same
// windows ("main", "tovek-battle-*", "private-*") on the application's local pages and on
// https pages of the platform's hosts.
#pragma once
#include <expected>
#include <string>
#include <vector>

#include "platform/acl/access_table.hpp"
#include "platform/acl/permission_catalog.hpp"

namespace tovek::context {

// The keys of the commands that the application's capability grants: the commands allowed by
// the application's own list, and "plugin:<group>|<command>" for each command that the "core"
// default set grants through the groups' default sets. An inconsistent catalogue gives an error.
std::expected<std::vector<std::string>, std::string> granted_command_keys(const acl::PermissionCatalog& catalog);

// Compiles the table for the granted keys of `catalog`; a pattern that does not compile gives
// an error.
std::expected<acl::AccessTable, std::string> build_access_table(const acl::PermissionCatalog& catalog);

}  // namespace tovek::context
