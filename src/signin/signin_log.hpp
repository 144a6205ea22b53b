// The sign-in code's log: one line on standard error after the sign-in prefix.
#pragma once
#include <string>
#include <string_view>

namespace tovek::signin {

inline constexpr std::string_view signin_log_prefix = "[tovek-signin] ";

// The prefix, the text and a line feed.
std::string signin_log_line(std::string_view text);

// Writes one log line with a single write, so lines of several threads never interleave.
// The text must never hold a token or a ticket.
void signin_log(std::string_view text);

}  // namespace tovek::signin
