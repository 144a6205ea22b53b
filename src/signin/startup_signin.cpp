/*
 * Tries to open the start address already signed in: it loads the record, refreshes its token,
 * stores the new one, mints a ticket and builds the session address from it. These steps run under
 * one lock, so shells that take it cannot spend the same refresh token side by side. A failure
 * becomes a StartFailure, which startup_signin logs before it falls back to the plain start
 * address.
 */
#include "src/signin/startup_signin.hpp"

#include "shared-signin/src/net/signin_calls.hpp"
#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "shared-signin/src/signin_switch.hpp"
#include "shared-signin/src/url/session_address.hpp"
#include "src/signin/refresh_tokens.hpp"
#include "src/signin/signed_out_watch.hpp"
#include "src/signin/signin_lock.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/signin_work.hpp"

namespace tovek::signin {

std::expected<std::string, StartFailure> startup_handoff(SigninContext& ctx, std::string_view start_address) {
  // Sign-outs made before this run are not this run's to act on.
  last_seen_signed_out_at.exchange(read_signed_out_at(ctx.dir));

  // The stamp was read before this wait, so a sign-out that another shell completes meanwhile
  // leaves a newer stamp, which the watch still acts on.
  auto lock = take_signin_lock(ctx);
  if (!lock) return std::unexpected(StartFailure::Busy);

  // The steps sit in a lambda so that each early return still reaches the release below.
  auto outcome = [&]() -> std::expected<std::string, StartFailure> {
    auto stored = load_shared_record(ctx);
    if (!stored) return std::unexpected(StartFailure::NoVault);
    // Two layers: the outer one says whether the store could be read, the inner one whether it
    // held a record.
    if (!*stored) return std::unexpected(StartFailure::NoRecord);
    const SharedRecord& record = **stored;

    auto tokens = refresh_tokens(ctx.client, record.refresh_token);
    if (!tokens) {
      // The platform no longer knows this sign-in: no shell should try it again.
      if (tokens.error() == NetErrorKind::Rejected) (void)delete_secret(ctx.store);
      return std::unexpected(start_failure_for(tokens.error()));
    }
    // Each refresh spends the old refresh token, so the new one is stored before anything else.
    auto rotated = make_shared_record(record.user_id, tokens->refresh_token);
    if (!rotated) return std::unexpected(StartFailure::NoVault);
    if (!store_secret(ctx.store, shared_record_json(*rotated))) return std::unexpected(StartFailure::NoVault);

    auto ticket = mint_ticket(ctx.client, tokens->token);
    if (!ticket) {
      // This removes the record stored just above. After Unavailable or BadReply it stays, with
      // the new refresh token, for a later start to try.
      if (ticket.error() == NetErrorKind::Rejected) (void)delete_secret(ctx.store);
      return std::unexpected(start_failure_for(ticket.error()));
    }
    return session_address(*ticket, same_origin_path(start_address), ctx.client.origin());
  }();
  release_device_lock(*lock);
  return outcome;
}

std::string startup_signin(std::string_view start_address) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return std::string(start_address);
  }
  // Declared before the context, so it is destroyed after it and the work counts as running until
  // the context is gone.
  SigninWork work;
  auto ctx = make_signin_context();
  auto handoff = startup_handoff(ctx, start_address);
  if (!handoff) {
    signin_log("start: own sign-in (" + std::string(start_failure_word(handoff.error())) + ")");
    return std::string(start_address);
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*handoff);
}

}  // namespace tovek::signin
