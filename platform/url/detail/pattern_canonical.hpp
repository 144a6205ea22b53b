// Canonical forms of the literal parts of URL Pattern components, so that they compare
// with the components of a parsed URL byte for byte.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::url::detail {

using Canonical = std::expected<std::string, std::string>;

Canonical canonical_protocol(std::string_view value);
Canonical canonical_userinfo(std::string_view value);
// `whole` is false for a part next to a wildcard.
Canonical canonical_hostname(std::string_view value, bool special, bool whole);
// `default_port` of the protocol when that is one literal special scheme.
Canonical canonical_port(std::string_view value, std::optional<unsigned> default_port);
Canonical canonical_pathname(std::string_view value);
Canonical canonical_opaque_pathname(std::string_view value);
Canonical canonical_search(std::string_view value, bool special);
Canonical canonical_hash(std::string_view value);

}  // namespace tovek::url::detail
