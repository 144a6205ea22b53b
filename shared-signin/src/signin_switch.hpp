// The shared sign-in switch TOVEK_SHARED_SIGNIN.
#pragma once
#include <string_view>

namespace tovek::signin {

// False only when TOVEK_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0"; read afresh
// at every call.
bool shared_signin_enabled();

// The same rule for a given value; a null value stands for an unset variable.
bool shared_signin_enabled_by(const char* value);

}  // namespace tovek::signin
