#include <gtest/gtest.h>

#include <string_view>

#include "platform/url/label_glob.hpp"

namespace {

using tovek::url::LabelGlob;

struct GlobCase {
  std::string_view pattern;
  std::string_view label;
  bool matches;
};

constexpr GlobCase kCases[] = {
    {"main", "main", true},
    {"main", "main ", false},
    {"main", " main", false},
    {"main", "Main", false},
    {"main", "mai", false},
    {"main", "", false},
    {"private-*", "private-", true},
    {"private-*", "private-x", true},
    {"private-*", "private", false},
    {"private-*", "Private-x", false},
    {"private-*", " private-x", false},
    {"tovek-battle-*", "tovek-battle-1", true},
    {"tovek-battle-*", "tovek-battle-", true},
    {"tovek-battle-*", "tovek-game", false},
    {"main", "tovek-game", false},
    {"private-*", "tovek-game", false},
    {"*", "", true},
    {"*", "anything", true},
    {"", "", true},
    {"", "x", false},
    {"?", "x", true},
    {"?", "", false},
    {"?", "xy", false},
    {"?", "\xc3\xa9", true},  // one code point, two bytes
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*-*-1", "tovek-battle-1", true},
    {"*-*-1", "tovek-battle-2", false},
    {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"*a*a*a*b", "xaxaxab", true},
    {"t?vek-*", "t\xc3\xb6vek-x", true},
    {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
    {"\xc3\xa9*", "e", false},
    {"[ab]", "[ab]", true},  // no character classes: brackets are literal
    {"[ab]", "a", false},
    {"private-*", "private-\xff", false},  // a label that is not UTF-8 matches nothing
    {"*", "\xff", false},
};

TEST(LabelGlobTest, MatchTable) {
  for (const auto& c : kCases) {
    auto glob = LabelGlob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << '"' << c.pattern << "\" vs \"" << c.label << '"';
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(LabelGlobTest, InvalidUtf8PatternsDoNotCompile) {
  for (std::string_view text : {"\xff", "main\xc3", "\xed\xa0\x80", "\xc0\xaf", "a\x80"}) {
    EXPECT_FALSE(LabelGlob::compile(text).has_value()) << text;
  }
}

}  // namespace
