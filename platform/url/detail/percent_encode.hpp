// Percent-encode sets of the URL standard and percent-decoding. Input is UTF-8, so every
// byte of a non-ASCII code point is encoded: all sets contain the code points above U+007E.
#pragma once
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

bool in_encode_set(unsigned char byte, EncodeSet set);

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
