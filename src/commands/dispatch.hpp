// The application's page-command handler.
#pragma once

#include <string_view>
#include <vector>

#include "platform/shell/call.hpp"

namespace tovek::app {

// True when `call.command` is one of the application's page commands (the call is then
// answered, now or by a task); false, leaving the call untouched, for any other name.
bool dispatch_page_command(shell::Call& call);

// The names of every row of the dispatcher, in table order, served or not.
std::vector<std::string_view> page_command_names();

}  // namespace tovek::app
