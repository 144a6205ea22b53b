// Unicode case mapping of UTF-8 text, backed by ICU.
#pragma once
#include <string>
#include <string_view>

namespace tovek::app {

// Full (multi-character) Unicode lower-case mapping, independent of any locale.
std::string to_lower_full(std::string_view text);

}  // namespace tovek::app
