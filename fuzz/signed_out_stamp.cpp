// The sign-out stamp's text: parsing agrees with a reference reading (Unicode white space
// trimmed, an optional sign, decimal digits within the signed 64-bit range, else 0), and a
// stamp we would write reads back as itself.
#include <limits>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/text/unicode_text.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"

using namespace tovek;

namespace {

std::int64_t reference_stamp(std::string_view text) {
  if (!text::is_valid_utf8(text)) return 0;
  text = text::trim_unicode_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  __int128 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int64_t>::max()) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const std::int64_t stamp = signin::parse_signed_out_at(text);
  fuzz::check(stamp == reference_stamp(text), "the stamp reads as the reference reads it");
  fuzz::check(signin::parse_signed_out_at(std::to_string(stamp)) == stamp, "a written stamp reads back");
  if (size >= 16) {
    std::int64_t previous = 0;
    std::int64_t now = 0;
    __builtin_memcpy(&previous, data, 8);
    __builtin_memcpy(&now, data + 8, 8);
    const std::int64_t next = signin::next_signed_out_at(previous, now);
    fuzz::check(next >= now && (next > previous || previous == std::numeric_limits<std::int64_t>::max()),
                "the next stamp is not before now and after the previous one");
  }
  return 0;
}
