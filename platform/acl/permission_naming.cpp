/*
 * Converts between command names and permission identifiers by adding or removing a prefix and
 * swapping '_' with '-'.
 */
#include "platform/acl/permission_naming.hpp"

#include <algorithm>

namespace tovek::acl {
namespace {

std::string with_prefix(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += command;
  // Starts after the prefix, so only the command's own characters change.
  std::ranges::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

}  // namespace

std::string allow_permission_for(std::string_view command) { return with_prefix("allow-", command); }
std::string deny_permission_for(std::string_view command) { return with_prefix("deny-", command); }

std::optional<std::string> command_of_permission(std::string_view identifier) {
  for (std::string_view prefix : {std::string_view("allow-"), std::string_view("deny-")}) {
    if (identifier.starts_with(prefix)) {
      std::string command(identifier.substr(prefix.size()));
      // Not an exact inverse: a command "set-title" yields "allow-set-title", which reads back as
      // "set_title".
      std::ranges::replace(command, '-', '_');
      return command;
    }
  }
  return std::nullopt;
}

}  // namespace tovek::acl
