/*
 * Looks for one flag after the other among all arguments, so the order of the checks decides, not
 * that of the arguments.
 */
#include "src/startup/signin_mode.hpp"

#include <algorithm>

namespace tovek::app {

SigninMode signin_mode_for(const std::vector<std::string>& args) {
  const auto present = [&](std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg == flag; });
  };
  if (present(signin_state_flag)) return SigninMode::State;
  if (present(signout_flag)) return SigninMode::Signout;
  return SigninMode::None;
}

}  // namespace tovek::app
