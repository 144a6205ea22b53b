// The special schemes: the ones with hierarchical hosts that the URL standard treats apart.
#pragma once
#include <array>
#include <string_view>

namespace tovek::url::detail {

inline constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

inline bool is_special_scheme(std::string_view scheme) {
  for (auto s : special_schemes) {
    if (s == scheme) return true;
  }
  return false;
}

}  // namespace tovek::url::detail
