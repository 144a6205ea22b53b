// The address the main window is made for, chosen from the command line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovek::app {

// True when `candidate` may replace the panel address: it is valid UTF-8, parses as an https URL,
// and its host equals the panel address's host. Port, user, path, query and fragment may differ.
bool accepts_start_address(std::string_view candidate);

// `args` holds the whole command line, the program name first. Only the argument right after
// the program name is considered: without the C0 controls and spaces at its ends, and when
// accepted it is returned so and otherwise unchanged, else the panel address.
std::string choose_start_address(const std::vector<std::string>& args);

}  // namespace tovek::app
