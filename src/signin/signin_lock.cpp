#include "src/signin/signin_lock.hpp"

#include "src/signin/signin_log.hpp"
#include "src/signin/signin_work.hpp"

namespace tovek::signin {

std::expected<DeviceLock, LockError> take_signin_lock(const SigninContext& ctx) {
  auto lock = take_device_lock(ctx.dir, ctx.lock_timeout);
  if (!lock) {
    // "busy" alone would send the user looking for another shell.
    if (lock.error().kind == LockError::Kind::Io)
      signin_log("sign-in directory " + ctx.dir.path.string() + " is unusable: " + lock.error().text);
    return lock;
  }
  lock->keep_fresh(signin_work_bound);
  return lock;
}

}  // namespace tovek::signin
