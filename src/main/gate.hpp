// The gate/ready handshake of the panel page, and starting a second instance.
#pragma once

#include "platform/shell/call.hpp"
#include "platform/shell/window.hpp"

namespace tovek::app {

// The calling window is `main` and shows an https page on the panel host.
bool is_own_page(const shell::Window& window);

void tovek_app_ready(shell::Call& call);
void tovek_gate_open(shell::Call& call);  // also serves tovek_gate_show
void tovek_open_app_window(shell::Call& call);

}  // namespace tovek::app
