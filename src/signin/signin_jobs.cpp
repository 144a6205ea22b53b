/*
 * Turns an access token or a ticket into the shared record, or removes that record. mint first
 * obtains a ticket and then shares adopt's path through store_session_of; both run inside
 * locked_write, which holds the lock over the platform calls and the store write. forget leaves
 * the locking to forget_everywhere and adds the log line. The job functions reduce an error to its
 * text, so the cause that forget logs does not reach the page.
 */
#include "src/signin/signin_jobs.hpp"

#include <optional>

#include "platform/text/unicode_text.hpp"
#include "shared-signin/src/net/signin_calls.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "src/signin/forget_everywhere.hpp"
#include "src/signin/outcome_words.hpp"
#include "src/signin/signin_lock.hpp"
#include "src/signin/signin_log.hpp"

namespace tovek::signin {

namespace {

using Outcome = std::expected<bool, SigninError>;

// Ticket → client session → shared record, while the caller holds the lock.
std::expected<void, SigninError> store_session_of(SigninContext& ctx, std::string_view ticket) {
  auto session = open_client_session(ctx.client, ticket);
  if (!session) return std::unexpected(signin_error_for(session.error()));
  // The session's access token is not kept: only the refresh token is shared.
  auto record = make_shared_record(session->user_id, session->refresh_token);
  // A session from which no record can be made is reported with the same error as a store that
  // refuses the write.
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!store_secret(ctx.store, shared_record_json(*record))) return std::unexpected(SigninError::no_vault());
  return {};
}

// Runs `work` under `device.lock`, released before the outcome is logged under `word`.
template <class Work>
Outcome locked_write(SigninContext& ctx, std::string_view word, Work work) {
  Outcome outcome = [&]() -> Outcome {
    auto lock = take_signin_lock(ctx);
    if (!lock) return std::unexpected(SigninError::busy());
    auto written = work();
    // Released before `written` is examined, so success and failure both give up the lock here.
    release_device_lock(*lock);
    if (!written) return std::unexpected(written.error());
    return true;
  }();
  signin_log(std::string(word) + (outcome ? ": shared record written" : ": " + outcome.error().text()));
  return outcome;
}

// Blank input never reaches locked_write, which does the logging for the other outcomes, so the
// refusal is logged here.
Outcome blank_refused(std::string_view word, std::string text) {
  auto error = SigninError::other(std::move(text));
  signin_log(std::string(word) + ": " + error.text());
  return std::unexpected(std::move(error));
}

// The bool passes through as it is: true after a mint or adopt that wrote the record, and for
// forget whether a record existed.
JobResult job_result(const Outcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error().text());
  return *outcome;
}

}  // namespace

Outcome mint(SigninContext& ctx, std::string_view access) {
  // Trimming serves the test alone: a token of two spaces fails, while " abc " passes and keeps
  // its spaces.
  if (text::trim_unicode_white_space(access).empty()) return blank_refused("mint", "bad-token");
  return locked_write(ctx, "mint", [&]() -> std::expected<void, SigninError> {
    // Minted inside the lock, so this flow makes two platform calls under it, the number that
    // signin_work_bound allows for.
    auto ticket = mint_ticket(ctx.client, access);
    if (!ticket) return std::unexpected(signin_error_for(ticket.error()));
    return store_session_of(ctx, *ticket);
  });
}

Outcome adopt(SigninContext& ctx, std::string_view ticket) {
  if (text::trim_unicode_white_space(ticket).empty()) return blank_refused("adopt", "bad-ticket");
  return locked_write(ctx, "adopt", [&] { return store_session_of(ctx, ticket); });
}

Outcome forget(SigninContext& ctx) {
  auto outcome = forget_everywhere(ctx);
  if (!outcome) {
    const auto& cause = outcome.error().cause();
    // The cause is added only when there is one, so a failed stamp shows its reason in brackets
    // and other errors do not end in an empty pair.
    signin_log("forget: " + outcome.error().text() + (cause.empty() ? "" : " (" + cause + ")"));
  } else {
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
  }
  return outcome;
}

JobResult mint_job(const SigninDir& dir, const std::string& access) {
  auto ctx = make_signin_context(dir);
  return job_result(mint(ctx, access));
}

JobResult adopt_job(const SigninDir& dir, const std::string& ticket) {
  auto ctx = make_signin_context(dir);
  return job_result(adopt(ctx, ticket));
}

JobResult forget_job(const SigninDir& dir) {
  auto ctx = make_signin_context(dir);
  return job_result(forget(ctx));
}

}  // namespace tovek::signin
