#include "platform/url/detail/host.hpp"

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

  const std::string domain = sanitize_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(std::move(address.error()));
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace tovek::url::detail
