/*
 * Answers the panel page's ready and gate commands and starts another instance of the program for
 * a panel address. Every path answers the call exactly once, by returning straight after a
 * rejection.
 */
#include "src/commands/gate.hpp"

#include <gtk/gtk.h>

#include <cerrno>
#include <filesystem>

#include "platform/url/url.hpp"
#include "src/commands/command_args.hpp"
#include "src/commands/own_page_window.hpp"
#include "src/startup/panel_host.hpp"
#include "src/util/os_error.hpp"
#include "src/util/process.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::app {

void tovek_app_ready(shell::Call& call) {
  if (!is_own_page(call)) return call.reply.reject("ready: not the application's own page");
  call.reply.resolve(nullptr);
}

void tovek_gate_open(shell::Call& call) {
  if (!is_own_page(call)) return call.reply.reject("gate: not the application's own page");
  // The window must be known to be alive before its GTK handle is used; showing a widget also
  // belongs on the GTK main thread, where the dispatcher runs this body.
  if (!call.window->alive()) return call.reply.reject("window not found");
  gtk_widget_show(GTK_WIDGET(call.window->gtk_window()));
  call.reply.resolve(nullptr);
}

void tovek_open_app_window(shell::Call& call) {
  auto address = take_text(CommandArgs{call.json()}, call.command, "url");
  if (!address) return call.reply.reject(address.error());
  auto panel = parse_panel_address();
  if (!panel) return call.reply.reject("tovek_open_app_window: no panel address");
  auto parsed = url::parse(*address);
  if (!parsed) return call.reply.reject("bad address");
  if (!is_https_on_panel_host(*parsed, *panel)) return call.reply.reject("foreign host refused");
  std::error_code error;
  // The link names the running binary itself, whatever the search path or working directory.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return call.reply.reject(os_error_text(error.value()));
  // Passes on the parsed address, the same one the host check accepted, not the page's raw text.
  auto started = start_detached(executable.string(), {parsed->href()});
  if (!started) return call.reply.reject(started.error());
  call.reply.resolve(nullptr);
}

}  // namespace tovek::app
