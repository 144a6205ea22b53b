/*
 * Checks how signin_mode_for turns a command line into a sign-in mode. A flag counts when a whole
 * argument equals it exactly, at any position, the program name's place included. State outranks
 * sign-out whatever their order, and a line with neither flag gives None.
 */
#include "src/startup/signin_mode.hpp"

#include <gtest/gtest.h>

namespace tovek::app {
namespace {

struct ModeCase {
  const char* what;
  // The complete argument vector, with the program name as element 0 where there is one; it may be
  // empty.
  std::vector<std::string> args;
  SigninMode expected;
};

TEST(SigninMode, WholeArgumentsAnywhereStateWins) {
  // A flag with "=1" attached is a different argument. So "--tovek-signin-state=1" beside
  // "--tovek-signout" gives Signout: the first is not recognised, which leaves nothing to outrank
  // the second.
  const std::vector<ModeCase> cases = {
      {"no flags", {"prog", "https://app.tovek.io/"}, SigninMode::None},
      {"empty command line", {}, SigninMode::None},
      {"state", {"prog", "--tovek-signin-state"}, SigninMode::State},
      {"sign-out", {"prog", "--tovek-signout"}, SigninMode::Signout},
      {"sign-out after other arguments", {"prog", "x", "y", "--tovek-signout"}, SigninMode::Signout},
      {"both, sign-out first", {"prog", "--tovek-signout", "--tovek-signin-state"}, SigninMode::State},
      {"both, state first", {"prog", "--tovek-signin-state", "--tovek-signout"}, SigninMode::State},
      {"state in the program name's place", {"--tovek-signin-state", "--tovek-signout"}, SigninMode::State},
      {"sign-out in the program name's place", {"--tovek-signout"}, SigninMode::Signout},
      {"flag followed by a value", {"prog", "--tovek-signout=x"}, SigninMode::None},
      {"state flag followed by a value", {"prog", "--tovek-signin-state=1"}, SigninMode::None},
      {"value form of state beside sign-out",
       {"prog", "--tovek-signin-state=1", "--tovek-signout"},
       SigninMode::Signout},
      {"upper case", {"prog", "--TOVEK-SIGNOUT"}, SigninMode::None},
      {"leading blank", {"prog", " --tovek-signout"}, SigninMode::None},
      {"prefix of a flag", {"prog", "--tovek-sign"}, SigninMode::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(signin_mode_for(c.args), c.expected);
  }
}

}  // namespace
}  // namespace tovek::app
