// The page script: one constant script text built into the program from page_script.js. It
// holds the desktop bridge (speech messages of the panel page) and the launcher guard.
#pragma once
#include <string_view>

namespace tovek {

std::string_view page_script();

}  // namespace tovek
