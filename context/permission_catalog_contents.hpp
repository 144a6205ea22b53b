// The application's permission catalogue: its own page commands and the window shell's
// built-in command groups, each command with its allow and deny permission.
#pragma once
#include <string_view>

#include "platform/acl/permission_catalog.hpp"

namespace tovek::context {

// Catalogue key of the application's own permission list.
inline constexpr std::string_view app_permissions_key = "__app-acl__";
// Catalogue key of the entry whose default set groups the built-in groups' defaults.
inline constexpr std::string_view core_permissions_key = "core";

acl::PermissionCatalog build_permission_catalog();

}  // namespace tovek::context
