// The command-line sign-in modes "--tovek-signin-state" and "--tovek-signout": one line each,
// no window, whatever the shared sign-in switch says.
#pragma once
#include <expected>
#include <string>

#include "shared-signin/src/signin_error.hpp"

namespace tovek::signin {

inline constexpr int signout_failed_status = 2;

struct ModeOutput {
  bool to_stderr = false;
  std::string line;  // with its line feed
  int status = 0;    // the process's exit status
};

ModeOutput state_mode_output(bool signed_in);
ModeOutput signout_mode_output(const std::expected<bool, SigninError>& outcome);

// Each writes its line and returns the exit status; the caller ends the process.
int run_state_mode();
int run_signout_mode();

}  // namespace tovek::signin
