#include "src/entry/shell_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context_builder.hpp"
#include "platform/runtime/thread.hpp"
#include "platform/shell/app.hpp"
#include "src/commands/dispatch.hpp"
#include "src/entry/setup.hpp"
#include "src/entry/shell_exit.hpp"
#include "src/signin/cli_modes.hpp"
#include "src/startup/locale_rules.hpp"
#include "src/startup/signin_mode.hpp"
#include "src/startup/start_address.hpp"

namespace tovek::app {

void set_env_flag(const char* name) { setenv(name, "1", 1); }

namespace {

[[noreturn]] void run_signin_mode(SigninMode mode) {
  exit_shell(mode == SigninMode::State ? signin::run_state_mode() : signin::run_signout_mode());
}

}  // namespace

void shell_main(int argc, char** argv) {
  // Before any thread starts, so that every one of them leaves the exit signals to this.
  catch_exit_signals();
  std::vector<std::string> args(argv, argv + argc);
  if (auto mode = signin_mode_for(args); mode != SigninMode::None) run_signin_mode(mode);

  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
    if (!std::getenv(name)) set_env_flag(name);

  std::string start_address = choose_start_address(args);
  args.clear();
  std::string title = window_title_for_locale();

  shell::Builder builder;
  builder.invoke_handler(dispatch_page_command);
  builder.setup([capture = SetupCapture{std::move(title), std::move(start_address)}](shell::App& app) {
    return setup_app(capture, app);
  });

  std::optional<shell::AppContext> context;
  bool failed = false;
  auto thread = runtime::Thread::start(
      [&context, &failed, store = context::make_asset_store()]() mutable {
        auto built = context::build_app_context(std::move(store));
        if (!built) {
          std::fprintf(stderr, "%s\n", built.error().c_str());
          failed = true;
          return;
        }
        context = std::move(*built);
      },
      std::size_t{8} * 1024 * 1024, "gen-app-context");
  if (!thread) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 std::strerror(thread.error().error_number));
    std::exit(101);
  }
  thread->join();
  if (failed || !context) {
    std::fprintf(stderr, "failed to create the generated application context\n");
    std::exit(101);
  }

  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error while running tovek desktop shell: %s\n", app.error().c_str());
    std::exit(101);
  }
  set_app_to_close(app->get());
  exit_shell((*app)->run());
}

}  // namespace tovek::app
