// Percent-encode sets of the URL standard and percent-decoding. Input is UTF-8, so every
// byte of a non-ASCII code point is encoded: all sets contain the code points above U+007E.
#pragma once
#include <array>
#include <cstdint>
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

// What a byte does in a run that is copied with percent-encoding.
enum : std::uint8_t { copy = 0, encode = 1, stop = 2 };
using Table = std::array<std::uint8_t, 256>;

constexpr Table with(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = encode;
  return t;
}

// The same set for a run that ends at the first of `stops`.
constexpr Table stopping_at(Table t, std::string_view stops) {
  for (char c : stops) t[static_cast<unsigned char>(c)] = stop;
  return t;
}

constexpr Table c0_table() {
  Table t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = b < 0x20 || b > 0x7E ? encode : copy;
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

inline const encode_tables::Table& table_of(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return encode_tables::c0;
    case EncodeSet::fragment: return encode_tables::fragment;
    case EncodeSet::query: return encode_tables::query;
    case EncodeSet::special_query: return encode_tables::special_query;
    case EncodeSet::path: return encode_tables::path;
    case EncodeSet::userinfo: return encode_tables::userinfo;
    case EncodeSet::component: return encode_tables::component;
  }
  return encode_tables::component;
}

// Appends the bytes of `in` up to the table's first stop byte (or all of them) to `out`,
// each byte to encode as "%XX" and the runs between them whole; returns how many it read.
std::size_t encode_run(std::string& out, std::string_view in, const encode_tables::Table& table);

// Appends `bytes` to `out`, each byte of `set` as "%XX".
inline void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  encode_run(out, bytes, table_of(set));
}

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
