// Scope values that a grant carries to the command it admits.
#pragma once
#include <vector>

#include <nlohmann/json.hpp>

namespace tovek::acl {

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

}  // namespace tovek::acl
