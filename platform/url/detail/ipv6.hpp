// IPv6 addresses: the text between the brackets of a URL host, with "::" compression and
// an optional dotted IPv4 tail; serialised in the shortest lower-case form.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tovek::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input);

std::string serialize_ipv6(const Ipv6Address& address);  // without brackets

}  // namespace tovek::url::detail
