/*
 * Both functions stand on one strict decoder that reads a single UTF-8 sequence from the front of
 * a view. The validity check consumes sequences until the view is empty or one fails, so empty
 * text is valid. The trim uses the decoder forwards, then probes backwards for the last code
 * point. Neither copies: the trimmed view points into the caller's bytes and lives only as long as
 * they do.
 */
#include "platform/text/unicode_text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tovek::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of `bytes`.
std::optional<Decoded> decode_one(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so neither range
  // is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out every bad form: E0 80 AF gives 0x2F, below the 0x800
  // minimum for three bytes, and ED A0 80 gives the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto d = decode_one(bytes);
    if (!d) return false;
    bytes.remove_prefix(d->length);
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_one(text);
    if (!d || !is_white_space(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (!text.empty()) {
    // A code point is at most four bytes; find where the last one starts.
    bool trimmed = false;
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
      const auto tail = text.substr(text.size() - len);
      const auto d = decode_one(tail);
      // The sequence must fill the whole tail. For a space followed by a stray 0x80, the two-byte
      // tail decodes as a space of length 1, and accepting it would cut off the stray byte too.
      if (d && d->length == len) {
        if (is_white_space(d->code_point)) {
          text.remove_suffix(len);
          trimmed = true;
        }
        break;
      }
    }
    if (!trimmed) break;
  }
  return text;
}

}  // namespace tovek::text
