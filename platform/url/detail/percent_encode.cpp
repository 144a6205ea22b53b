#include "platform/url/detail/percent_encode.hpp"

#include <array>
#include <cstdint>

namespace tovek::url::detail {
namespace {

using Table = std::array<bool, 256>;

constexpr Table with(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Table c0_table() {
  Table t{};
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;
  return t;
}

constexpr Table kC0 = c0_table();
constexpr Table kFragment = with(kC0, " \"<>`");
constexpr Table kQuery = with(kC0, " \"#<>");
constexpr Table kSpecialQuery = with(kQuery, "'");
constexpr Table kPath = with(kQuery, "?^`{}");
constexpr Table kUserinfo = with(kPath, "/:;=@[\\]|");
constexpr Table kComponent = with(kUserinfo, "$%&+,");

constexpr const Table& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return kC0;
    case EncodeSet::fragment: return kFragment;
    case EncodeSet::query: return kQuery;
    case EncodeSet::special_query: return kSpecialQuery;
    case EncodeSet::path: return kPath;
    case EncodeSet::userinfo: return kUserinfo;
    case EncodeSet::component: return kComponent;
  }
  return kComponent;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return table(set)[byte]; }

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '%' && i + 2 < bytes.size() && is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(bytes[i + 2]))));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tovek::url::detail
