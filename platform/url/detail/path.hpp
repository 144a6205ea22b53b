// Path segments: how one finished segment joins a hierarchical path (dot segments, the
// Windows drive letter quirk of file URLs), shared by the parser and pattern canonicalisation.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovek::url::detail {

bool is_windows_drive_letter(std::string_view s);
bool is_normalized_windows_drive_letter(std::string_view s);

// Appends the finished `segment` (already percent-encoded) to `path`.
// `more_follows` is true when a path separator ends the segment, so no empty segment is added
// after "." or "..".
void append_segment(std::vector<std::string>& path, std::string& segment, bool more_follows, bool is_file);

std::string serialize_path(const std::vector<std::string>& path);

}  // namespace tovek::url::detail
