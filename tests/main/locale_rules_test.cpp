#include "src/startup/locale_rules.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "src/startup/error_pages.hpp"

namespace tovek::app {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

EnvLookup lookup_in(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

const std::string automation(default_title);
const std::string persian(persian_title);

struct TitleCase {
  const char* what;
  Env env;
  std::string expected;
};

TEST(WindowTitle, FollowsLocaleAndLanguageList) {
  const std::vector<TitleCase> cases = {
      {"no variable", {}, automation},
      {"Persian LANG", {{"LANG", "fa_IR.UTF-8"}}, persian},
      {"C in LC_ALL wins over Persian LANG", {{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}}, automation},
      {"blank LC_ALL is skipped", {{"LC_ALL", "   "}, {"LANG", "fa_IR"}}, persian},
      {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "fa_IR"}}, persian},
      {"LANGUAGE names Persian first", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, persian},
      {"LANGUAGE names Persian second", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en:fa"}}, automation},
      {"LANGUAGE overrides a Persian locale", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en"}}, automation},
      {"C.UTF-8 ignores LANGUAGE", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, automation},
      {"POSIX ignores LANGUAGE", {{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, automation},
      {"C after trimming ignores LANGUAGE", {{"LANG", " C\t"}, {"LANGUAGE", "fa"}}, automation},
      {"only exact POSIX is excluded", {{"LANG", "POSIX.UTF-8"}, {"LANGUAGE", "fa"}}, persian},
      {"lower-case c is not the C locale", {{"LANG", "c"}, {"LANGUAGE", "fa"}}, persian},
      {"LANGUAGE alone never selects Persian", {{"LANGUAGE", "fa"}}, automation},
      {"empty LANGUAGE entries are skipped", {{"LANG", "en_US"}, {"LANGUAGE", "::prs"}}, persian},
      {"blank LANGUAGE entries are skipped", {{"LANG", "en_US"}, {"LANGUAGE", " : \t: pes_IR :en"}}, persian},
      {"LANGUAGE without entries falls back to the locale", {{"LANG", "fa_IR"}, {"LANGUAGE", " : :"}}, persian},
      {"blank LANGUAGE falls back to the locale", {{"LANG", "fa_IR"}, {"LANGUAGE", "  "}}, persian},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, persian},
      {"LC_ALL before LC_MESSAGES", {{"LC_ALL", "en_US"}, {"LC_MESSAGES", "fa_IR"}}, automation},
      {"locale trimmed of Unicode white space", {{"LANG", "\u00A0fa_IR\u3000"}}, persian},
      {"LANGUAGE entry trimmed of Unicode white space",
       {{"LANG", "en_US"}, {"LANGUAGE", "\u2003fa\u2003:en"}},
       persian},
      {"locale not UTF-8 counts as unset", {{"LC_ALL", "en\xff"}, {"LANG", "fa_IR"}}, persian},
      {"LANGUAGE not UTF-8 counts as unset", {{"LANG", "fa_IR"}, {"LANGUAGE", "en\xff"}}, persian},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window_title_for_locale(lookup_in(c.env)), c.expected);
  }
}

TEST(WindowTitle, TitleTexts) {
  EXPECT_EQ(default_title.size(), 10u);
  EXPECT_EQ(persian_title.size(), 18u);
}

// The error pages speak the language the window title was chosen in.
TEST(WindowTitle, ErrorPagesInTheTitlesLanguage) {
  const auto fa = error_page_texts(persian_title);
  EXPECT_EQ(fa.language, "fa");
  EXPECT_TRUE(fa.right_to_left);
  EXPECT_EQ(fa.retry, "تلاش دوباره");
  for (std::string_view title : {default_title, std::string_view("")}) {
    const auto en = error_page_texts(title);
    EXPECT_EQ(en.language, "en");
    EXPECT_FALSE(en.right_to_left);
    EXPECT_EQ(en.unreachable_title, "The platform cannot be reached");
  }
}

TEST(PersianLocale, LanguageCodeBeforeSeparators) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"FA", true},
      {"fa-IR", true},
      {"fa@latin", true},
      {"  pes_IR  ", true},
      {"fas", true},
      {"per", true},
      {"prs", true},
      {"PRS.UTF-8", true},
      {"fa_IR.UTF-8", true},
      {"fA", true},
      {"\u00A0fa\u00A0", true},
      {"farsi", false},
      {"f", false},
      {"", false},
      {"   ", false},
      {"POSIX", false},
      {"en_US", false},
      {"faa", false},
      {"-fa", false},
      {"fa\u200B", false},
      {"\uFF26\uFF21", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_persian_locale(text), expected);
  }
}

struct BootCase {
  const char* what;
  Env env;
  std::string expected;
};

TEST(BootLanguage, FirstTwoByteCodeOfTheLocaleVariables) {
  const std::vector<BootCase> cases = {
      {"C.UTF-8 messages skipped for LANG", {{"LC_MESSAGES", "C.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, "fa"},
      {"upper case lowered", {{"LC_ALL", "EN_us"}}, "en"},
      {"cut at @", {{"LANG", "sr@latin"}}, "sr"},
      {"cut at -", {{"LANG", "zh-Hant"}}, "zh"},
      {"cut at .", {{"LANG", "DE.UTF-8"}}, "de"},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "de_DE"}}, "de"},
      {"C does not stop the search", {{"LC_ALL", "C"}, {"LANG", "nl_NL"}}, "nl"},
      {"POSIX does not stop the search", {{"LC_ALL", "POSIX"}, {"LANG", "it"}}, "it"},
      {"LC_ALL first", {{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "es_ES"}, {"LANG", "de_DE"}}, "fr"},
      {"three letters never taken", {{"LANG", "ckb_IQ"}}, ""},
      {"precomposed accent: three bytes", {{"LANG", "\u00C9S"}}, ""},
      {"combining accent: four bytes", {{"LANG", "E\u0301S"}}, ""},
      {"one accented letter is two bytes", {{"LANG", "\u00C9"}}, "\u00E9"},
      {"full mapping: dotted capital I grows", {{"LANG", "\u0130X"}}, ""},
      {"not trimmed", {{"LANG", " de"}}, ""},
      {"separator first", {{"LANG", "_de"}}, ""},
      {"not UTF-8 counts as unset", {{"LC_ALL", "\xff\xfe"}, {"LANG", "en_US"}}, "en"},
      {"LANGUAGE not read", {{"LANGUAGE", "fa"}}, ""},
      {"no variable", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(boot_language(lookup_in(c.env)), c.expected);
  }
}

// The environment overloads read the real process environment; ctest runs each test in its
// own process, so changing it here touches no other test.
TEST(LocaleFromProcessEnvironment, ReadsTheVariables) {
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LC_ALL", "en\xff", 1);
  ::setenv("LANG", "fa_IR.UTF-8", 1);
  EXPECT_EQ(window_title_for_locale(), persian);
  EXPECT_EQ(boot_language(), "fa");
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(window_title_for_locale(), automation);
  EXPECT_EQ(boot_language(), "fa");
}

}  // namespace
}  // namespace tovek::app
