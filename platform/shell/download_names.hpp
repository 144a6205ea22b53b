// File names for saved downloads: what a server suggests becomes a plain, visible name
// in the download folder, and a taken name gets a number.
#pragma once
#include <string>
#include <string_view>

namespace tovek::shell {

// The last path part of `suggested` (either slash), without control characters and without
// leading dots or blanks, cut to fit a file name; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "report.pdf" with n = 1 gives "report (1).pdf"; n = 0 gives the name itself.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace tovek::shell
