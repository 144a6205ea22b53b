// Domain to ASCII: UTS #46 non-transitional processing through ICU, with the URL standard's
// ASCII fast path and its own checks on the result.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace tovek::url::detail {

// `domain` is well-formed UTF-8 (percent-decoded, invalid bytes already U+FFFD).
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

// True when the label starts with "xn--" in any case: such a label must be a valid Punycode
// label, which only the library can check.
bool starts_with_ace_prefix(std::string_view label);
// True when any of the domain's labels does.
bool has_ace_label(std::string_view domain);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace tovek::url::detail
