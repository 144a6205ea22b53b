// The special schemes: the ones with hierarchical hosts that the URL standard treats apart.
#pragma once
#include <array>
#include <string_view>

namespace tovek::url::detail {

inline constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

// The same list as special_schemes, spelt out by length so that each test is a constant one.
constexpr bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2: return scheme == "ws";
    case 3: return scheme == "ftp" || scheme == "wss";
    case 4: return scheme == "http" || scheme == "file";
    case 5: return scheme == "https";
    default: return false;
  }
}
static_assert([] {
  for (auto s : special_schemes) {
    if (!is_special_scheme(s)) return false;
  }
  return true;
}());

}  // namespace tovek::url::detail
