// Page commands that control the calling window and open further windows.
#pragma once
#include <optional>
#include <string>

#include "platform/shell/call.hpp"

namespace tovek::app {

// A page's label reduced to the allowed characters, or `tovek-game`.
std::string further_window_label(const std::optional<std::string>& label);
std::string default_window_title(const std::optional<std::string>& title);
double clamp_size(std::optional<double> value, double fallback, double min, double max);

void tovek_window_ctl(shell::Call& call);   // task
void tovek_open_window(shell::Call& call);  // task

}  // namespace tovek::app
