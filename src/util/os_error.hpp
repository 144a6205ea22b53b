// Texts of operating-system failures as the page receives them.
#pragma once
#include <string>
#include <string_view>

namespace tovek::app {

// Starting a program fails with this when one of its arguments holds a NUL character.
inline constexpr std::string_view nul_byte_error = "nul byte found in provided data";

// The system's description of the error number, then " (os error N)",
// e.g. "No such file or directory (os error 2)". Untranslated and thread-safe.
std::string os_error_text(int errnum);

}  // namespace tovek::app
