/*
 * Pins down, character for character, the script text that is injected into windows. A
 * parameterised table checks how a string is quoted as a script literal, and the init script tests
 * check the global assignments that use this quoting, followed by the page script. The last test
 * compares the built-in page script with its source file on disk. Comparisons are exact, so a
 * change of spacing or line ends in the generated text fails here.
 */
#include "src/startup/page_globals.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "scripts/page_script.hpp"
#include "tovek/build_settings.hpp"

namespace {

struct QuoteCase {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument lookup and prints the name, not the raw bytes of the struct,
// when a case fails.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuotePageGlobal : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotePageGlobal, WritesExactScriptString) {
  EXPECT_EQ(tovek::quote_page_global(GetParam().input), GetParam().expected);
}

// Inputs with NUL bytes carry an explicit length, since a plain literal would end at the first
// one. In NulBeforeDigit the bytes are NUL, '1', NUL, '9', NUL: the first two NULs take the long
// form and the last, with no digit after it, the short one. A truncated but so far valid sequence
// (E2 82) yields one replacement character, while ED A0 80 yields three, as A0 cannot follow ED.
// The names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotePageGlobal,
    testing::Values(QuoteCase{"Empty", "", R"("")"},
                    QuoteCase{"PlainAddress", "https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6",
                              R"("https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6")"},
                    QuoteCase{"Backslash", R"(a\b)", R"("a\\b")"},
                    QuoteCase{"DoubleQuote", R"(say "hi")", R"("say \"hi\"")"},
                    QuoteCase{"TabLineFeedReturn", "a\tb\nc\rd", R"("a\tb\nc\rd")"},
                    QuoteCase{"Nul", std::string("x\0y", 3), R"("x\0y")"},
                    // Before a digit "\0" would be read as an octal escape.
                    QuoteCase{"NulBeforeDigit",
                              std::string("\0"
                                          "1\0"
                                          "9\0",
                                          5),
                              R"("\u{0}1\u{0}9\0")"},
                    QuoteCase{"OtherControls", "\x01\x08\x1b\x7f", R"("\u{1}\u{8}\u{1b}\u{7f}")"},
                    QuoteCase{"SpaceStays", "a b", R"("a b")"},
                    QuoteCase{"CombiningMark", "e\u0301", R"("e\u{301}")"},
                    QuoteCase{"VariationSelector", "\u2764\uFE0F", "\"\u2764\\u{fe0f}\""},
                    QuoteCase{"NoBreakSpace", "\u00A0", R"("\u{a0}")"},
                    QuoteCase{"IdeographicSpace", "\u3000", R"("\u{3000}")"},
                    QuoteCase{"LeftToRightMark", "\u200E", R"("\u{200e}")"},
                    QuoteCase{"ZeroWidthJoiners", "\u200C\u200D\uFEFF", R"("\u{200c}\u{200d}\u{feff}")"},
                    QuoteCase{"LineAndParagraphSeparator", "\u2028\u2029", R"("\u{2028}\u{2029}")"},
                    QuoteCase{"Unassigned", "\u0378", R"("\u{378}")"},
                    QuoteCase{"PrivateUse", "\uE000\U000F0000", R"("\u{e000}\u{f0000}")"},
                    QuoteCase{"Emoji", "\U0001F600", "\"\U0001F600\""},
                    QuoteCase{"PersianLetters", "\u062E\u0648\u062F\u06A9\u0627\u0631\u0633\u0627\u0632",
                              "\"\u062E\u0648\u062F\u06A9\u0627\u0631\u0633\u0627\u0632\""},
                    QuoteCase{"PersianWithZeroWidthNonJoiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
                              "\"\u0645\u06CC\\u{200c}\u062E\u0648\u0627\u0647\u0645\""},
                    QuoteCase{"SingleQuote", "it's", R"("it's")"},
                    QuoteCase{"ScriptEndTagIsPlainText", "</script>", R"("</script>")"},
                    // Bytes that are not UTF-8 each stand for one replacement character (itself a symbol).
                    QuoteCase{"InvalidByte", "a\xFFz", "\"a\uFFFDz\""},
                    QuoteCase{"TruncatedSequence", "\xE2\x82", "\"\uFFFD\""},
                    QuoteCase{"EncodedSurrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

// The address contains quotes to show that it goes through the quoting. The assignments stand
// ahead of the page script because the launcher guard needs the address when that script runs.
TEST(InitScripts, MainWindowScriptCarriesStartAddressAndBootLanguage) {
  const std::string script = tovek::main_window_init_script("https://app.tovek.io/app/other?q=\"x\"#frag", "fa");
  EXPECT_EQ(script,
            "window.__TV_PANEL_URL=\"https://app.tovek.io/app/other?q=\\\"x\\\"#frag\";\n"
            "window.__TV_BOOT_LANG=\"fa\";\n" +
                std::string(tovek::page_script()));
}

// An empty language is still assigned, as an empty string, rather than left out. The literal also
// fixes the value of `panel_address`, so changing that setting means changing this text.
TEST(InitScripts, MainWindowScriptWithEmptyBootLanguage) {
  const std::string script = tovek::main_window_init_script(tovek::build::panel_address, "");
  EXPECT_EQ(script,
            "window.__TV_PANEL_URL=\"https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6\";\n"
            "window.__TV_BOOT_LANG=\"\";\n" +
                std::string(tovek::page_script()));
}

TEST(InitScripts, FurtherWindowScriptCarriesOnlyThePanelAddress) {
  const std::string script =
      tovek::further_window_init_script("https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6");
  EXPECT_EQ(script, "window.__TV_PANEL_URL=\"https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6\";\n" +
                        std::string(tovek::page_script()));
}

TEST(PageScript, IsTheSourceFileWithThePlatformDomainFilledIn) {
  // Binary mode keeps line ends as they are in the file, so the comparison is byte for byte.
  std::ifstream in(TOVEK_PAGE_SCRIPT_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << TOVEK_PAGE_SCRIPT_SOURCE;
  std::ostringstream source;
  source << in.rdbuf();
  std::string expected = source.str();
  const std::string placeholder = "@TOVEK_PLATFORM_DOMAIN@";
  const auto at = expected.find(placeholder);
  // Has to stop the test here, since `replace` at `npos` would throw.
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, placeholder.size(), tovek::build::platform_domain);

  EXPECT_EQ(tovek::page_script(), expected);
  // Only the first placeholder was replaced above, so this also proves that there is just one. It
  // bars an '@' anywhere else in the page script too, comments included.
  EXPECT_EQ(tovek::page_script().find('@'), std::string::npos);
  EXPECT_NE(
      tovek::page_script().find("var PLATFORM_DOMAIN = \"" + std::string(tovek::build::platform_domain) + "\";"),
      std::string::npos);
}

}  // namespace
