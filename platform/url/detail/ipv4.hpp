// IPv4 addresses in the URL standard's liberal notation: one to four dot-separated parts,
// each decimal, octal ("0" prefix) or hexadecimal ("0x" prefix), the last filling the rest.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tovek::url::detail {

// True when the last label of an ASCII domain is a number, so the domain must be an IPv4
// address (or is no valid host at all).
bool ends_in_a_number(std::string_view domain);

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace tovek::url::detail
