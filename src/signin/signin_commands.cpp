#include "src/signin/signin_commands.hpp"

#include <optional>
#include <string>

#include "platform/shell/main_thread.hpp"
#include "platform/shell/window.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "shared-signin/src/signin_context.hpp"
#include "shared-signin/src/signin_switch.hpp"
#include "src/commands/command_args.hpp"
#include "src/commands/own_page_window.hpp"
#include "src/signin/blocking_job.hpp"
#include "src/signin/signed_out_watch.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/window_reset.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {

namespace {

constexpr std::string_view not_own_page = "no";

using app::is_own_page;

void answer(const shell::Reply& reply, const JobResult& result) {
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(result.error());
  }
}

// Mint and share: a required text argument, the guard, the switch, then the job.
void write_command(shell::Call& call, std::string_view key,
                   JobResult (*job)(const SigninDir&, const std::string&)) {
  auto value = app::take_text(app::CommandArgs{call.json()}, call.command, key);
  if (!value) return call.reply.reject(value.error());
  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  if (!shared_signin_enabled()) return call.reply.resolve(false);
  run_blocking_job([dir = signin_dir(), value = std::move(*value), job] { return job(dir, value); },
                   [reply = call.reply](JobResult result) { answer(reply, result); });
}

}  // namespace

void tovek_signin_state(shell::Call& call) {
  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  if (!shared_signin_enabled()) return call.reply.resolve(nlohmann::json{{"signed_in", false}});
  // The store read waits on D-Bus, so it runs on the blocking pool and this call is answered when
  // it ends; the window and its other calls go on meanwhile. A read that never ran counts as a
  // failed one: signed out.
  run_blocking_job(
      []() -> JobResult {
        const auto ctx = make_signin_context();
        const auto record = load_shared_record(ctx);
        return record && record->has_value();
      },
      [reply = call.reply](JobResult result) {
        reply.resolve(nlohmann::json{{"signed_in", result && *result}});
      });
}

void tovek_signin_mint(shell::Call& call) { write_command(call, "access", mint_job); }

void tovek_signin_share(shell::Call& call) { write_command(call, "ticket", adopt_job); }

void forget_on_blocking_pool(std::function<void(JobResult)> then) {
  if (!shared_signin_enabled()) return then(false);
  run_blocking_job([dir = signin_dir()] { return forget_job(dir); }, std::move(then));
}

void tovek_signin_forget(shell::Call& call) {
  forget_on_blocking_pool([reply = call.reply](JobResult result) { answer(reply, result); });
}

void tovek_signin_forget_here(shell::Call& call) {
  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  forget_on_blocking_pool([reply = call.reply, window = call.window](JobResult result) {
    if (!result) return reply.reject(result.error());
    // This process's own sign-out: the watch must not act on it a second time.
    mark_signed_out_seen(read_signed_out_at(signin_dir()));
    signin_log("forget: this app clears its cookies now");
    std::optional<std::string> panel;
    if (auto parsed = url::parse(build::panel_address)) panel = parsed->href();
    shell::post_to_main([reply, window, panel = std::move(panel), removed = *result]() mutable {
      if (!window->alive()) return reply.resolve(removed);
      clear_and_navigate(window, std::move(panel), [reply, removed](bool) { reply.resolve(removed); });
    });
  });
}

}  // namespace tovek::signin
