/*
 * Decides whether a host is meant as an IPv4 address, parses it into one 32-bit number and writes
 * that number back as four decimal bytes. The caller asks ends_in_a_number first: once it says
 * yes, a parse failure makes the host an error, not a domain name. Parsing splits at the dots,
 * reads each part in its own radix, then checks ranges and combines the parts.
 */
#include "platform/url/detail/ipv4.hpp"

#include <array>
#include <optional>
#include <vector>

#include "platform/url/detail/percent_encode.hpp"

namespace tovek::url::detail {
namespace {

// Values past this saturate; every check below treats them as too large.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero. A lone "0" never gets here empty, because the octal prefix is
  // removed only from longer parts.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (c < '0' || c > '0' + radix - 1) return std::nullopt;
      digit = c - '0';
    }
    value = value * radix + digit;
    // Clamping at each digit keeps the next multiplication far below 64 bits, however long the
    // part is.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  std::string_view rest = domain;
  if (rest.ends_with('.')) {
    if (rest.size() == 1) return false;
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // Every number, decimal, octal or hexadecimal, starts with a digit.
  if (last.empty() || last[0] < '0' || last[0] > '9') return false;
  // All-digit labels count even when they are no valid number: "09" is bad octal, so parse_ipv4
  // then rejects the host.
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  // One trailing dot is allowed. Any other empty part, as in "1..2", stays and fails in
  // parse_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = parse_number(parts[i]);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers[i] = *n;
  }
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  }
  // The last part covers all bytes the earlier ones leave: with four parts it must be below 2^8,
  // with two below 2^24, with one below 2^32. The count is 1 to 4 here, so the shift stays within
  // 8 to 32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t address = numbers[count - 1];
  // "1.2.3" gives 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

}  // namespace tovek::url::detail
