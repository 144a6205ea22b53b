/*
 * Settles the path segments that end_segment cannot simply count: dot segments are cut from the
 * output again, and a file URL's leading drive letter gets its ':'. Both edit the string in place
 * and rely on segments_ matching the number of segments written so far.
 */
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

}  // namespace

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

void PathBuilder::shorten() {
  // A file path keeps its drive, so ".." after "/C:" removes nothing. The caller has already cut
  // the dot segment off, which leaves the drive alone after the first '/'.
  if (is_file_ && segments_ == 1 && is_normalized_windows_drive_letter(std::string_view(*out_).substr(1))) return;
  // At the root there is nothing to drop, and rfind would find no '/' in an empty path.
  if (segments_ == 0) return;
  out_->resize(out_->rfind('/'));
  --segments_;
}

void PathBuilder::end_special_segment(bool more_follows) {
  std::string& out = *out_;
  const std::string_view segment = std::string_view(out).substr(start_ + 1);
  // Dot segments hold at most six bytes ("%2e%2e").
  const bool maybe_dot = segment.size() <= 6;
  const bool double_dot = maybe_dot && is_double_dot(segment);
  if (double_dot || (maybe_dot && is_single_dot(segment))) {
    out.resize(start_);
    if (double_dot) shorten();
    // A final dot segment leaves an empty segment behind: "/a/b/.." becomes "/a/".
    if (!more_follows) {
      out.push_back('/');
      ++segments_;
    }
    return;
  }
  if (is_file_ && segments_ == 0 && is_windows_drive_letter(segment)) out[start_ + 2] = ':';
  ++segments_;
}

}  // namespace tovek::url::detail
