// Page commands that control the calling window and open further windows.
#pragma once
#include "platform/shell/call.hpp"

namespace tovek::app {

void tovek_window_ctl(shell::Call& call);   // task
void tovek_open_window(shell::Call& call);  // task

}  // namespace tovek::app
