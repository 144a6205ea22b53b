// The gate/ready handshake of the panel page, and starting a second instance.
#pragma once

#include "platform/shell/call.hpp"
#include "platform/shell/window.hpp"

namespace tovek::app {

void tovek_app_ready(shell::Call& call);
void tovek_gate_open(shell::Call& call);  // also serves tovek_gate_show
void tovek_open_app_window(shell::Call& call);

}  // namespace tovek::app
