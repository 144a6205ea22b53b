/*
 * Runs the two command-line modes in separate steps: the work yields a plain value, a function
 * without side effects turns it into a line, a stream and an exit status, and write_output sends
 * that out. The state mode reads the record and exits with 0 either way; the sign-out mode exits
 * with 2 on a failure.
 */
#include "src/signin/cli_modes.hpp"

#include <cstdio>

#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/signin_context.hpp"
#include "src/signin/forget_everywhere.hpp"
#include "src/signin/signin_work.hpp"

namespace tovek::signin {

namespace {

int write_output(const ModeOutput& output) {
  std::FILE* stream = output.to_stderr ? stderr : stdout;
  std::fwrite(output.line.data(), 1, output.line.size(), stream);
  std::fflush(stream);
  return output.status;
}

}  // namespace

ModeOutput state_mode_output(bool signed_in) {
  return {false, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n", 0};
}

ModeOutput signout_mode_output(const std::expected<bool, SigninError>& outcome) {
  // This test has to come before the next one, which takes every remaining failure and would
  // report a completed local sign-out as a failed one.
  if (!outcome && !outcome.error().cause().empty()) {
    // Signed out here, but a failure all the same: the other shells keep their sign-in.
    return {true,
            "shared sign-in: signed out here, but the other shells could not be told (" + outcome.error().cause() +
                ")\n",
            signout_failed_status};
  }
  if (!outcome)
    return {true, "shared sign-in: sign-out failed (" + outcome.error().text() + ")\n", signout_failed_status};
  return {false, std::string("shared sign-in: signed out (") + (*outcome ? "record removed" : "no record") + ")\n",
          0};
}

int run_state_mode() {
  bool signed_in = false;
  {
    const auto ctx = make_signin_context();
    const auto record = load_shared_record(ctx);
    // A failed read counts as signed out, just like a store that holds no record.
    signed_in = record && record->has_value();
  }
  return write_output(state_mode_output(signed_in));
}

int run_signout_mode() {
  std::expected<bool, SigninError> outcome;
  {
    // Counted until the block ends, so the line is written after the work and its context are
    // gone.
    SigninWork work;
    auto ctx = make_signin_context();
    outcome = forget_everywhere(ctx);
  }
  return write_output(signout_mode_output(outcome));
}

}  // namespace tovek::signin
