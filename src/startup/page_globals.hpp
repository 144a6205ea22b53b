// The page globals every window's top frame gets before its own scripts, and the two
// initialization scripts that carry them together with the page script.
#pragma once
#include <string>
#include <string_view>

namespace tovek {

// Writes `utf8` as a double-quoted script string. Invisible, control, separator, unassigned
// and combining characters come out as \u{hex} escapes so the text survives any viewer and
// cannot end the statement; everything else stays as itself. Bytes that are not valid UTF-8
// are taken as U+FFFD.
std::string quote_page_global(std::string_view utf8);

// The main window's script: __TV_PANEL_URL (the start address), __TV_BOOT_LANG, then the
// page script.
std::string main_window_init_script(std::string_view start_address, std::string_view boot_language);

// A further window's script: __TV_PANEL_URL (the serialised panel address), then the page
// script.
std::string further_window_init_script(std::string_view serialised_panel_address);

}  // namespace tovek
