// The resolved command permissions in force: which pages in which windows may call which
// command, keyed by the command key exactly as a page sends it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/acl/grant_entry.hpp"
#include "platform/acl/scope_values.hpp"

namespace tovek::acl {

// Ordered by the bytes of the keys (std::string compares its chars as unsigned); std::less<>
// lets a std::string_view key be looked up without a copy.
using GrantMap = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct AccessTable {
  GrantMap allowed;
  GrantMap denied;                                      // a key here refuses the command whatever `allowed` says
  std::map<std::uint64_t, ScopeValues> command_scopes;  // by GrantEntry::scope_id
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by catalogue key
};

}  // namespace tovek::acl
