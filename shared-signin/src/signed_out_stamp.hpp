// `signed-out-at`: the millisecond time of the last sign-out everywhere, which every running
// shell watches.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/signin_dir.hpp"

namespace tovek::signin {

// The stamp in a file's text: trimmed of Unicode white space, an optional sign and decimal digits
// within the signed 64-bit range; 0 for anything else.
std::int64_t parse_signed_out_at(std::string_view text);

// The stored stamp, or 0 when there is no usable one.
std::int64_t read_signed_out_at(const SigninDir& dir);

// Writes a stamp greater than the stored one (now, or the stored one plus 1 when that is later)
// as a new file that replaces whatever stood at the name, so nothing is written through a link.
// A failure (a full disk, a directory that cannot be written) leaves the old stamp in place and
// is returned as its text, naming the file and the system's error: the other shells are then
// not told.
std::expected<void, std::string> write_signed_out_at(const SigninDir& dir);

// The stamp that `write_signed_out_at` writes after `previous` at `now`.
std::int64_t next_signed_out_at(std::int64_t previous, std::int64_t now);

}  // namespace tovek::signin
