// The host parser: "[v6]", opaque hosts of non-special schemes, and domains (which may turn
// out to be IPv4 addresses). The result is the host's serialised form.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace tovek::url::detail {

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace tovek::url::detail
