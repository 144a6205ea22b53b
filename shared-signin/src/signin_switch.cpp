/*
 * Reads the switch so that sharing stays on by default: an unset, empty or non-UTF-8 value leaves
 * it on, while " 0 " turns it off.
 */
#include "shared-signin/src/signin_switch.hpp"

#include <cstdlib>

#include "platform/text/unicode_text.hpp"

namespace tovek::signin {

bool shared_signin_enabled_by(const char* value) {
  if (value == nullptr) return true;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text)) return true;
  return text::trim_unicode_white_space(text) != "0";
}

bool shared_signin_enabled() { return shared_signin_enabled_by(std::getenv("TOVEK_SHARED_SIGNIN")); }

}  // namespace tovek::signin
