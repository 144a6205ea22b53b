#include "src/commands/window_ctl.hpp"

#include "platform/shell/app.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/url/url.hpp"
#include "src/commands/command_args.hpp"
#include "src/commands/window_rules.hpp"
#include "src/startup/page_globals.hpp"
#include "src/startup/panel_host.hpp"

namespace tovek::app {

void tovek_window_ctl(shell::Call& call) {
  CommandArgs args{call.json()};
  auto op = take_text(args, call.command, "op");
  if (!op) return call.reply.reject(op.error());
  auto width = take_optional_f64(args, call.command, "width");
  if (!width) return call.reply.reject(width.error());
  auto height = take_optional_f64(args, call.command, "height");
  if (!height) return call.reply.reject(height.error());

  auto window = call.window;
  using Result = shell::Window::Result;
  Result result = shell::run_on_main([&]() -> Result {
    if (*op == "size") {
      (void)window->set_fullscreen(false);
      (void)window->unmaximize();
      const double w = limited_size(*width, resize_width), h = limited_size(*height, resize_height);
      auto sized = window->set_size(w, h);
      if (!sized) return sized;
      // For the size just asked for: until the window manager has applied it the old one is seen.
      (void)window->center(std::pair{w, h});
      return {};
    }
    if (*op == "close") return window->close();
    if (*op == "front") {
      (void)window->show();
      return window->set_focus();
    }
    if (*op == "framed") return window->set_decorations(true);
    if (*op == "frameless") return window->set_decorations(false);
    if (*op == "maximize") return window->maximize();
    if (*op == "fullscreen") return window->set_fullscreen(true);
    return std::unexpected(std::string("tovek_window_ctl: unknown op"));
  });
  if (!result) return call.reply.reject(result.error());
  call.reply.resolve(nullptr);
}

void tovek_open_window(shell::Call& call) {
  CommandArgs args{call.json()};
  auto address = take_text(args, call.command, "url");
  if (!address) return call.reply.reject(address.error());
  auto width = take_optional_f64(args, call.command, "width");
  if (!width) return call.reply.reject(width.error());
  auto height = take_optional_f64(args, call.command, "height");
  if (!height) return call.reply.reject(height.error());
  auto label_arg = take_optional_text(args, call.command, "label");
  if (!label_arg) return call.reply.reject(label_arg.error());
  auto title = take_optional_text(args, call.command, "title");
  if (!title) return call.reply.reject(title.error());

  auto panel = parse_panel_address();
  if (!panel) return call.reply.reject("tovek_open_window: no panel address");
  auto parsed = url::parse(*address);
  if (!parsed) return call.reply.reject("tovek_open_window: bad address");
  if (!is_https_on_panel_host(*parsed, *panel))
    return call.reply.reject("tovek_open_window: foreign host refused");

  std::string label = further_window_label(*label_arg);
  shell::App& app = *call.app;
  auto outcome = shell::run_on_main([&]() -> std::expected<void, std::string> {
    if (auto existing = app.window(label); existing && existing->alive()) {
      (void)existing->show();
      (void)existing->set_focus();
      return {};
    }
    shell::WindowOptions options;
    options.label = label;
    options.first_page = shell::ExternalPage{parsed->href()};
    options.title = default_window_title(*title);
    options.width = limited_size(*width, new_window_width);
    options.height = limited_size(*height, new_window_height);
    options.focus = true;
    options.init_script = further_window_init_script(panel->href());
    auto built = app.create_window(options);
    if (!built) return std::unexpected(built.error());
    (void)(*built)->set_focus();
    return {};
  });
  if (!outcome) return call.reply.reject(outcome.error());
  call.reply.resolve(nullptr);
}

}  // namespace tovek::app
