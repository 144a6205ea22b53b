#include "src/util/case_mapping.hpp"
#include "platform/text/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovek::app {
namespace {

TEST(UnicodeText, Utf8Validity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\u062E\u0648\u062F", true},
      {"\U0001F600", true},
      {"\xff", false},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(text::is_valid_utf8(text), expected);
  }
}

TEST(UnicodeText, TrimsWhiteSpaceProperty) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"  \t\n", ""},
      {" a b ", "a b"},
      {"\u00A0\u2003x\u3000\u0085", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"\v\fx\r", "x"},
      {"\xff ", "\xff"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(text::trim_unicode_white_space(text), expected);
  }
}

TEST(UnicodeText, FullLowerCaseMapping) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"EN", "en"},
      {"\u00C9S", "\u00E9s"},
      {"\u0130", "i\u0307"},                         // dotted capital I takes a combining dot
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},  // final sigma
      {"I", "i"},                                    // no Turkish rule
      {"\u0416", "\u0436"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_lower_full(text), expected);
  }
}

}  // namespace
}  // namespace tovek::app
