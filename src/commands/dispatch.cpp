#include "src/commands/dispatch.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "src/commands/gate.hpp"
#include "src/commands/speech.hpp"
#include "src/commands/update.hpp"
#include "src/commands/window_ctl.hpp"
#include "src/signin/signin_commands.hpp"

namespace tovek::app {

namespace {

enum class Runs { MainThread, Task };

struct CommandRow {
  std::string_view name;
  Runs runs;
  // The body, or null while the command is not served by this build.
  void (*body)(shell::Call& call);
};

// Every page command of the application, each also in the permission catalogue's app_commands
// (docs/design.md, "Adding a page command"). A row without a body is answered as not found.
constexpr CommandRow commands[] = {
    {"tts_available", Runs::MainThread, tts_available},
    {"tts_speak", Runs::MainThread, tts_speak},
    {"tts_stop", Runs::MainThread, tts_stop},
    {"tovek_app_ready", Runs::MainThread, tovek_app_ready},
    {"tovek_gate_open", Runs::MainThread, tovek_gate_open},
    {"tovek_gate_show", Runs::MainThread, tovek_gate_open},
    {"tovek_open_app_window", Runs::MainThread, tovek_open_app_window},
    {"tovek_update_begin", Runs::MainThread, tovek_update_begin},
    {"tovek_update_chunk", Runs::MainThread, tovek_update_chunk},
    {"tovek_update_install", Runs::MainThread, tovek_update_install},
    {"tovek_window_ctl", Runs::Task, tovek_window_ctl},
    {"tovek_open_window", Runs::Task, tovek_open_window},
    {"tovek_signin_state", Runs::MainThread, signin::tovek_signin_state},
    {"tovek_signin_mint", Runs::Task, signin::tovek_signin_mint},
    {"tovek_signin_share", Runs::Task, signin::tovek_signin_share},
    {"tovek_signin_forget", Runs::Task, signin::tovek_signin_forget},
    {"tovek_signin_forget_here", Runs::Task, signin::tovek_signin_forget_here},
    // The platform's browser-panel commands: granted to pages, served by no handler here.
    {"wevo_devtools", Runs::MainThread, nullptr},
    {"wevo_private_window", Runs::MainThread, nullptr},
    {"wevo_set_options", Runs::MainThread, nullptr},
};

}  // namespace

std::vector<std::string_view> page_command_names() {
  std::vector<std::string_view> names;
  for (const auto& row : commands) names.push_back(row.name);
  return names;
}

bool dispatch_page_command(shell::Call& call) {
  for (const auto& row : commands) {
    if (row.name != call.command) continue;
    if (!row.body) return false;
    if (row.runs == Runs::MainThread) {
      row.body(call);
    } else {
      auto body = row.body;
      runtime::Runtime::get().spawn(
          [body, call = std::make_shared<shell::Call>(std::move(call))] { body(*call); });
    }
    return true;
  }
  return false;
}

}  // namespace tovek::app
