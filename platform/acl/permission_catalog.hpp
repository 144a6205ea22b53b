// The catalogue of every command permission an application knows: per owner (the
// application's own list or one built-in command group) its allow and deny rules and the
// default set that stands for the owner when it is granted by default.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovek::acl {

enum class TargetPlatform { Linux, Windows, MacOs, Android, Ios };

struct PermissionRule {
  std::string identifier;  // equal to its key in PermissionList::permissions
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;   // command names
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<TargetPlatform>> platforms;  // absent: every platform
  std::optional<std::uint64_t> version;                  // never 0 when present
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // permission identifiers, in their given order
};

struct PermissionList {
  std::optional<PermissionGroup> default_set;
  std::map<std::string, PermissionRule, std::less<>> permissions;  // by identifier
  std::map<std::string, PermissionGroup, std::less<>> permission_groups;
  std::optional<nlohmann::json> scope_schema;
};

// By catalogue key ("__app-acl__", "core", "core:<group>"), ordered by bytes.
using PermissionCatalog = std::map<std::string, PermissionList, std::less<>>;

}  // namespace tovek::acl
