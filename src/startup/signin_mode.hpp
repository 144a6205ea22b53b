// Which command-line sign-in mode, if any, the program was started in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovek::app {

inline constexpr std::string_view signin_state_flag = "--tovek-signin-state";
inline constexpr std::string_view signout_flag = "--tovek-signout";

enum class SigninMode { None, State, Signout };

// A flag counts only as a whole argument, in any position, the program name's included.
// The state query wins when both are present.
SigninMode signin_mode_for(const std::vector<std::string>& args);

}  // namespace tovek::app
