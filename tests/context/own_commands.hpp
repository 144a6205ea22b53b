// The application's own page commands that pages are granted, exactly: the list guards against a
// grant added by mistake, so a new page command is added here by hand as well (docs/design.md).
#pragma once

#include <string>
#include <vector>

namespace tovek::test {

inline const std::vector<std::string> own_commands = {
    "tovek_app_ready",
    "tovek_gate_open",
    "tovek_gate_show",
    "tovek_open_app_window",
    "tovek_open_window",
    "tovek_signin_forget",
    "tovek_signin_forget_here",
    "tovek_signin_mint",
    "tovek_signin_share",
    "tovek_signin_state",
    "tovek_update_begin",
    "tovek_update_chunk",
    "tovek_update_install",
    "tovek_window_ctl",
    "tts_available",
    "tts_speak",
    "tts_stop",
    "wevo_devtools",
    "wevo_private_window",
    "wevo_set_options",
};

}  // namespace tovek::test
