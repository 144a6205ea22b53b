// Stands in for the window shell's page API script where the shell is not linked.
#include "platform/shell/page_api_script.hpp"

namespace tovek::shell {

std::string_view page_api_script() { return "/* page API script stand-in */"; }

}  // namespace tovek::shell
