// UTF-8 helpers shared by the URL parser and the glob: browsers decode bytes with
// replacement, so every invalid sequence becomes U+FFFD rather than an error.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::url::detail {

// Copies `bytes`, replacing each maximal invalid subpart with U+FFFD (EF BF BD).
std::string sanitize_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes one code point of well-formed UTF-8 at `pos` and advances it; nullopt on an
// ill-formed sequence or at the end.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

}  // namespace tovek::url::detail
