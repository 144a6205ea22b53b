// The words of the shell's error pages, in the language the window title was chosen in.
#pragma once
#include <string_view>

#include "platform/shell/error_page_texts.hpp"

namespace tovek::app {

// Persian for the Persian title, else English.
shell::ErrorPageTexts error_page_texts(std::string_view window_title);

}  // namespace tovek::app
