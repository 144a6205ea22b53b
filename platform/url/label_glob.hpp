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
  std::string text_;
  std::vector<char32_t> pattern_;  // decoded code points; '*' and '?' are wildcards
};

}  // namespace tovek::url
