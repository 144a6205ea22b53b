#include "platform/url/detail/path.hpp"

namespace tovek::url::detail {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

void shorten(std::vector<std::string>& path, bool is_file) {
  if (is_file && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

}  // namespace

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

void append_segment(std::vector<std::string>& path, std::string& segment, bool more_follows, bool is_file) {
  if (is_double_dot(segment)) {
    shorten(path, is_file);
    if (!more_follows) path.emplace_back();
  } else if (is_single_dot(segment)) {
    if (!more_follows) path.emplace_back();
  } else {
    if (is_file && path.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
    path.push_back(std::move(segment));
  }
  segment.clear();
}

std::string serialize_path(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

}  // namespace tovek::url::detail
