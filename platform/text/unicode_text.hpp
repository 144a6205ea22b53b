// Unicode text checks over UTF-8 bytes, without a Unicode library.
#pragma once
#include <string_view>

namespace tovek::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text without the Unicode white space (the White_Space property) at both ends. Bytes that
// do not decode as UTF-8 are never taken for white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace tovek::text
