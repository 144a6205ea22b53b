// The shell's page API script: defines `window.__TOVEK_SHELL__` in every top frame, whose
// `core.invoke(command, args)` returns a promise of the command's reply.
#pragma once
#include <string_view>

namespace tovek::shell {

std::string_view page_api_script();

}  // namespace tovek::shell
