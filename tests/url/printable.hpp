// Test output for byte strings: control bytes (and, if asked, every non-ASCII byte) as \xNN.
#pragma once
#include <string>
#include <string_view>

namespace tovek::url_test {

inline std::string printable(std::string_view s, bool escape_non_ascii) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || (escape_non_ascii && c > 0x7F)) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tovek::url_test
