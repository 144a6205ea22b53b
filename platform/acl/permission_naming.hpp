// The naming rule between a command and its two permissions: command "set_title" has
// "allow-set-title" and "deny-set-title".
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovek::acl {

std::string allow_permission_for(std::string_view command);
std::string deny_permission_for(std::string_view command);

// The command a permission identifier names, or none when it starts with neither prefix.
std::optional<std::string> command_of_permission(std::string_view identifier);

}  // namespace tovek::acl
