// The shell's built-in command groups ("plugin:<group>|<command>").
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/app.hpp"

namespace tovek::shell {

// The version of the shell itself, answered by `plugin:app|shell_version`.
inline constexpr std::string_view shell_version = "1.0.0";

// Registers path, event, window, webview, app, resources, image and menu, in that order.
void register_builtin_groups(App& app, std::vector<std::pair<std::string, GroupHandler>>& groups);

}  // namespace tovek::shell
