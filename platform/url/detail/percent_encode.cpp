/*
 * Copies bytes while escaping those a table marks, and reverses the escaping. The encoder looks
 * each byte up and appends unmarked stretches in one go; the decoder works through its input in a
 * single pass.
 */
#include "platform/url/detail/percent_encode.hpp"

namespace tovek::url::detail {

std::size_t encode_run(std::string& out, std::string_view in, const encode_tables::Table& table) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const char* const begin = in.data();
  const char* const end = begin + in.size();
  const char* p = begin;
  for (;;) {
    const char* run = p;
    // Four bytes a round while all of them are copied (copy is 0), then byte by byte.
    auto kind = [&table](const char* at) { return table[static_cast<unsigned char>(*at)]; };
    while (end - p >= 4 && (kind(p) | kind(p + 1) | kind(p + 2) | kind(p + 3)) == encode_tables::copy) p += 4;
    while (p < end && kind(p) == encode_tables::copy) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    // The end test comes first, as kind(p) would read past the input there. A stop byte is left
    // unread and uncounted: "a b?c" with '?' as stop appends "a%20b" and returns 3.
    if (p == end || kind(p) == encode_tables::stop) break;
    const auto byte = static_cast<unsigned char>(*p++);
    const char triplet[3] = {'%', hex[byte >> 4], hex[byte & 0xF]};
    out.append(triplet, 3);
  }
  return static_cast<std::size_t>(p - begin);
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
      // Skips the two digits, so decoded output is not decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tovek::url::detail
