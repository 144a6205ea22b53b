// Small Unicode helpers over UTF-8 text, backed by ICU.
#pragma once
#include <string>
#include <string_view>

namespace tovek::app {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends.
// Bytes that do not form a character are kept, as they are not white space.
std::string_view trim_unicode_white_space(std::string_view text);

// Full (multi-character) Unicode lower-case mapping, independent of any locale.
std::string to_lower_full(std::string_view text);

}  // namespace tovek::app
