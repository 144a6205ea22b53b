// ASCII character classes. Not <cctype>: those follow the locale GTK takes from the environment,
// and a single-byte locale would count non-ASCII bytes as letters.
#pragma once

namespace tovek::text {

constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tovek::text
