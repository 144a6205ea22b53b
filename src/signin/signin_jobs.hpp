// The blocking work of the sign-in page commands: mint (access token → shared record), adopt
// (ticket → shared record) and forget (sign out everywhere). Each runs on one blocking-pool
// thread, logs its outcome and fails with an outcome word only.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/signin_context.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace tovek::signin {

// What a job gives its command: the reply's bool, or the outcome word the page receives.
using JobResult = std::expected<bool, std::string>;

// The flows on a given context (the jobs build theirs; tests bring their own).
// An access token or ticket blank after trimming fails before the lock: "bad-token" /
// "bad-ticket". Both are sent exactly as given.
std::expected<bool, SigninError> mint(SigninContext& ctx, std::string_view access);
std::expected<bool, SigninError> adopt(SigninContext& ctx, std::string_view ticket);
// True when a record was removed.
std::expected<bool, SigninError> forget(SigninContext& ctx);

// The jobs: each builds its own context for `dir` on the calling thread.
JobResult mint_job(const SigninDir& dir, const std::string& access);
JobResult adopt_job(const SigninDir& dir, const std::string& ticket);
JobResult forget_job(const SigninDir& dir);

}  // namespace tovek::signin
