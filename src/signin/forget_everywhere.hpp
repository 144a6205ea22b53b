// Signing out of the shared sign-in for every desktop shell of the platform.
#pragma once
#include <expected>

#include "shared-signin/src/signin_context.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace tovek::signin {

// Under `device.lock`: tells the platform to end the stored refresh token's sessions everywhere
// (its answer does not matter), deletes the shared record and writes a new sign-out stamp.
// True when a record existed; Busy when the lock was not obtained (nothing changed); NoVault
// when the store could not be read (nothing changed) or the record not deleted (no stamp);
// "no-stamp" when the record is deleted but the stamp could not be written (its cause says why). An
// item whose secret is not text counts as no record: it is deleted without a sign-out request.
// Logs nothing.
std::expected<bool, SigninError> forget_everywhere(SigninContext& ctx);

}  // namespace tovek::signin
