// Shell-style globs for window labels: literal characters and '*' (any run, empty included),
// '?' (one character); matched against the whole label, by code point, case-sensitive.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::url {

class LabelGlob {
 public:
  static std::expected<LabelGlob, std::string> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  enum class Kind { exact, prefix, general };  // "main", "private-*", anything else

  std::string text_;
  std::vector<char32_t> pattern_;  // decoded code points; '*' and '?' are wildcards
  Kind kind_ = Kind::general;
  std::string literal_;  // the whole text (exact) or the text before the '*' (prefix)
};

}  // namespace tovek::url
