#include "platform/url/detail/host.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/url/detail/idna.hpp"
#include "platform/url/detail/ipv4.hpp"
#include "platform/url/detail/ipv6.hpp"
#include "platform/url/detail/percent_encode.hpp"
#include "platform/url/detail/utf8.hpp"

namespace tovek::url::detail {
namespace {

std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected("forbidden host code point");
    }
  }
  std::string out;
  percent_encode(out, input, EncodeSet::c0_control);
  return out;
}

// The common host: ASCII letters, digits, '-' and '.', no label with the ACE prefix "xn--".
// It has nothing to percent-decode or to mend as UTF-8, and domain to ASCII only lower-cases
// it (UTS #46 maps no other such code point and none is forbidden), so its domain is the
// input lower-cased; nullopt for every other host, which takes the full path.
std::optional<std::string> plain_ascii_domain(std::string_view input) {
  // What each byte adds to the flags seen, so that the scan has no branch a byte.
  enum : std::uint8_t { plain = 0, other = 1, upper = 2, x = 4 };
  static constexpr auto kinds = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(other);
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = plain;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = plain;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = upper;
    t['-'] = t['.'] = plain;
    t['x'] = x;
    t['X'] = upper | x;
    return t;
  }();
  std::uint8_t seen = 0;
  for (char c : input) seen |= kinds[static_cast<unsigned char>(c)];
  if (seen & other) return std::nullopt;
  if ((seen & x) && has_ace_label(input)) return std::nullopt;
  std::string domain(input);
  if (seen & upper) {
    for (char& c : domain) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return domain;
}

}  // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(std::move(address.error()));
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::unexpected("empty host");

  std::expected<std::string, std::string> ascii;
  if (auto plain = plain_ascii_domain(input)) {
    ascii = std::move(*plain);
  } else {
    ascii = domain_to_ascii(sanitize_utf8(percent_decode(input)));
    if (!ascii) return ascii;
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(std::move(address.error()));
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace tovek::url::detail
