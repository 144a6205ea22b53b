// Label globs: '*' and '?' over code points. Most labels in use are a literal or a literal
// followed by '*', so those two shapes are recognised at compile time and skip the scan.
#include "platform/url/label_glob.hpp"

#include <array>

#include "platform/url/detail/utf8.hpp"

namespace tovek::url {
namespace {

enum class Shape { exact, prefix, general };

Shape shape_of(const std::vector<char32_t>& pattern) {
  std::size_t wildcards = 0;
  for (char32_t c : pattern) {
    if (c == U'?') return Shape::general;
    if (c == U'*') ++wildcards;
  }
  if (wildcards == 0) return Shape::exact;
  if (wildcards == 1 && pattern.back() == U'*') return Shape::prefix;
  return Shape::general;
}

}  // namespace

std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view pattern) {
  try {
    LabelGlob glob;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
      const auto cp = detail::next_code_point(pattern, pos);
      if (!cp) return std::unexpected("label pattern is not valid UTF-8");
      glob.pattern_.push_back(*cp);
    }
    glob.text_ = std::string(pattern);
    switch (shape_of(glob.pattern_)) {
      case Shape::exact:
        glob.kind_ = Kind::exact;
        glob.literal_ = glob.text_;
        break;
      case Shape::prefix:
        glob.kind_ = Kind::prefix;
        glob.literal_ = glob.text_.substr(0, glob.text_.size() - 1);
        break;
      case Shape::general: glob.kind_ = Kind::general; break;
    }
    return glob;
  } catch (const std::exception&) {
    return std::unexpected("out of memory");
  }
}

bool LabelGlob::matches(std::string_view label) const {
  // Equal bytes of a valid pattern are valid UTF-8 themselves, so byte comparison is
  // comparison by code point here.
  switch (kind_) {
    case Kind::exact: return label == literal_;
    case Kind::prefix: return label.starts_with(literal_) && detail::is_valid_utf8(label.substr(literal_.size()));
    case Kind::general: break;
  }
  // Decode once (on the stack for labels of ordinary length), then run the classic
  // wildcard scan: on a mismatch go back to the last '*' and let it take one more code
  // point. Linear in practice, quadratic at worst, never exponential.
  std::array<char32_t, 64> stack;
  std::vector<char32_t> heap;
  char32_t* text = stack.data();
  if (label.size() > stack.size()) {
    heap.resize(label.size());
    text = heap.data();
  }
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < label.size();) {
    const auto cp = detail::next_code_point(label, pos);
    if (!cp) return false;  // a label that is not valid UTF-8 has no code points to match
    text[n++] = *cp;
  }
  const std::size_t m = pattern_.size();
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = m;  // none yet
  std::size_t star_t = 0;
  while (t < n) {
    if (p < m && pattern_[p] == U'*') {
      star_p = p++;
      star_t = t;
    } else if (p < m && (pattern_[p] == U'?' || pattern_[p] == text[t])) {
      ++p;
      ++t;
    } else if (star_p != m) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < m && pattern_[p] == U'*') ++p;
  return p == m;
}

}  // namespace tovek::url
