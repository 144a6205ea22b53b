// `device.lock` as the sign-in work takes it: kept fresh while the work runs, and an unusable
// sign-in directory named in the log before it is reported as "busy".
#pragma once
#include <expected>

#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/signin_context.hpp"

namespace tovek::signin {

// Takes the lock with the context's time-out and keeps it fresh for at most the bound of the
// sign-in work. A directory or lock file that cannot be made logs one line with the directory and
// the system's error text; both kinds of failure are the caller's "busy".
std::expected<DeviceLock, LockError> take_signin_lock(const SigninContext& ctx);

}  // namespace tovek::signin
