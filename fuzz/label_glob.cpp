// Label globs: the text before the first line break is the glob, the rest the label. Compiling
// accepts exactly the valid UTF-8 patterns, and matching agrees with a plain backtracking
// matcher over code points.
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "platform/text/unicode_text.hpp"
#include "platform/url/label_glob.hpp"

using namespace tovek;

namespace {

// Code points of text already known to be valid UTF-8.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Whether the whole pattern matches the whole text, by dynamic programming over (p, t).
bool reference_match(const std::vector<char32_t>& pattern, const std::vector<char32_t>& text) {
  const std::size_t m = pattern.size();
  const std::size_t n = text.size();
  // match[p][t]: pattern[p..] matches text[t..]; filled from the ends backwards.
  std::vector<std::vector<bool>> match(m + 1, std::vector<bool>(n + 1, false));
  match[m][n] = true;
  for (std::size_t p = m; p-- > 0;) {
    for (std::size_t t = n + 1; t-- > 0;) {
      if (pattern[p] == U'*') {
        match[p][t] = match[p + 1][t] || (t < n && match[p][t + 1]);
      } else {
        match[p][t] = t < n && (pattern[p] == U'?' || pattern[p] == text[t]) && match[p + 1][t + 1];
      }
    }
  }
  return match[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [pattern_text, label] = fuzz::split_at(fuzz::as_text(data, size), '\n');
  const auto glob = url::LabelGlob::compile(pattern_text);
  const bool valid_pattern = text::is_valid_utf8(pattern_text);
  fuzz::check(glob.has_value() == valid_pattern, "a glob compiles exactly when it is valid UTF-8");
  if (!glob) return 0;
  const bool matched = glob->matches(label);
  const bool expected =
      text::is_valid_utf8(label) && reference_match(code_points(pattern_text), code_points(label));
  fuzz::check(matched == expected, "the glob matches as the reference matcher does");
  return 0;
}
