// Path segments: how one finished segment joins a hierarchical path (dot segments, the
// Windows drive letter quirk of file URLs), shared by the parser and pattern canonicalisation.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tovek::url::detail {

bool is_windows_drive_letter(std::string_view s);
bool is_normalized_windows_drive_letter(std::string_view s);

// Builds a serialised path ("/a/b") in place: each segment is written straight after its '/'
// (already percent-encoded) and then finished, which drops it again when it is a dot segment.
// Segments never hold a '/', so the last one starts at the last '/'.
class PathBuilder {
 public:
  PathBuilder(std::string& out, bool is_file) : out_(&out), is_file_(is_file) {}

  void begin_segment() {
    start_ = out_->size();
    out_->push_back('/');
  }
  // `more_follows` is true when a path separator ends the segment, so no empty segment is
  // added after "." or "..".
  void end_segment(bool more_follows) {
    // Only a segment that starts with '.' or '%' can be a dot segment, and only the first of
    // a file URL can be a drive letter; every other one just stays.
    const char first = out_->size() > start_ + 1 ? (*out_)[start_ + 1] : '\0';
    if (first == '.' || first == '%' || (is_file_ && segments_ == 0)) {
      end_special_segment(more_follows);
    } else {
      ++segments_;
    }
  }

 private:
  void end_special_segment(bool more_follows);
  void shorten();

  std::string* out_;
  std::size_t start_ = 0;
  std::size_t segments_ = 0;
  bool is_file_;
};

}  // namespace tovek::url::detail
