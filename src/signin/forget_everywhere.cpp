#include "src/signin/forget_everywhere.hpp"

#include "shared-signin/src/net/signin_calls.hpp"
#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "src/signin/signin_lock.hpp"

namespace tovek::signin {

std::expected<bool, SigninError> forget_everywhere(SigninContext& ctx) {
  auto lock = take_signin_lock(ctx);
  if (!lock) return std::unexpected(SigninError::busy());

  const auto outcome = [&]() -> std::expected<bool, SigninError> {
    auto record = load_shared_record(ctx);
    // An item whose secret is not text holds no record and no token to send; it is removed as one
    // without a valid record is, or it would keep every shell from ever signing out.
    if (!record && !record.error().unreadable_item) return std::unexpected(SigninError::no_vault());
    const bool existed = record && record->has_value();
    if (existed) send_sign_out(ctx.client, (*record)->refresh_token);
    if (!delete_secret(ctx.store)) return std::unexpected(SigninError::no_vault());
    if (auto told = write_signed_out_at(ctx.dir); !told)
      return std::unexpected(SigninError::no_stamp(told.error()));
    return existed;
  }();
  release_device_lock(*lock);
  return outcome;
}

}  // namespace tovek::signin
