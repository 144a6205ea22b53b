// Percent-encode sets of the URL standard and percent-decoding. Input is UTF-8, so every
// byte of a non-ASCII code point is encoded: all sets contain the code points above U+007E.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace tovek::url::detail {

enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

namespace encode_tables {

using Table = std::array<bool, 256>;

constexpr Table with(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Table c0_table() {
  Table t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = b < 0x20 || b > 0x7E;
  return t;
}

inline constexpr Table c0 = c0_table();
inline constexpr Table fragment = with(c0, " \"<>`");
inline constexpr Table query = with(c0, " \"#<>");
inline constexpr Table special_query = with(query, "'");
inline constexpr Table path = with(query, "?^`{}");
inline constexpr Table userinfo = with(path, "/:;=@[\\]|");
inline constexpr Table component = with(userinfo, "$%&+,");

}  // namespace encode_tables

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return encode_tables::c0[byte];
    case EncodeSet::fragment: return encode_tables::fragment[byte];
    case EncodeSet::query: return encode_tables::query[byte];
    case EncodeSet::special_query: return encode_tables::special_query[byte];
    case EncodeSet::path: return encode_tables::path[byte];
    case EncodeSet::userinfo: return encode_tables::userinfo[byte];
    case EncodeSet::component: return encode_tables::component[byte];
  }
  return true;
}

inline void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces each "%XX" with the byte it names; other bytes, stray '%' included, stay.
std::string percent_decode(std::string_view bytes);

inline bool is_ascii_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace tovek::url::detail
