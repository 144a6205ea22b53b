/*
 * Takes the shortest round-trip digits from std::to_chars and lays them out again as plain or
 * exponent text. NaN, the sign, infinity and zero are dealt with first, so the digit code sees
 * only positive finite values.
 */
#include "src/util/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tovek::app {

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  std::string out;
  // The sign bit also catches negative zero, which a comparison with 0 would miss.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (std::isinf(value)) return out + "inf";
  if (value == 0.0) return out + "0.0";

  // Scientific form gives the shortest digits that round-trip: "d[.ddd]e±XX".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = text.find('e');
  std::string digits(1, text[0]);
  if (e > 1) digits.append(text.substr(2, e - 2));
  std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars does not accept a leading plus sign.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // value = 0.DIGITS × 10^point
  // 1500 has digits "15" and point 4, so two zeros follow: "1500.0". 1e15 is still written out,
  // 1e16 is not.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.001 has digit "1" and point -2, giving "0." then "00" then "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += std::string_view(digits).substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace tovek::app
