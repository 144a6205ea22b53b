#include "platform/url/detail/percent_encode.hpp"

namespace tovek::url::detail {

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
