#include <gtest/gtest.h>

#include "src/commands/speech.hpp"

namespace tovek::app {
namespace {

TEST(SpeechRate, MapsPageRateOntoSpdSayRange) {
  struct Case {
    float rate;
    int expected;
  } cases[] = {{0.5f, -50}, {1.0f, 0},   {1.234f, 23}, {1.5f, 50},  {0.0f, -90}, {0.1f, -90}, {0.05f, -90},
               {2.0f, 100}, {3.7f, 100}, {-2.0f, -90}, {1.005f, 0}, {1.006f, 1}, {0.995f, 0}, {0.994f, -1}};
  for (const auto& c : cases) EXPECT_EQ(speech_rate_argument(c.rate), c.expected) << "rate " << c.rate;
}

TEST(SpeechLanguage, TakesThePartBeforeTheFirstSeparator) {
  struct Case {
    const char* lang;
    const char* expected;
  } cases[] = {{"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"},        {"-x", ""},
               {"_x", ""},      {"", ""},        {"zh-Hant-TW", "zh"}};
  for (const auto& c : cases) EXPECT_EQ(speech_language_argument(c.lang), c.expected) << c.lang;
}

TEST(SpeechArguments, EndOptionsBeforeTheText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(speech_arguments("-rf /", std::nullopt, 1.0f), (V{"-r", "0", "--", "-rf /"}));
  EXPECT_EQ(speech_arguments("  hi", std::string("fa-IR"), 0.5f), (V{"-r", "-50", "-l", "fa", "--", "  hi"}));
  EXPECT_EQ(speech_arguments("x", std::string(""), 2.0f), (V{"-r", "100", "-l", "", "--", "x"}));
}

TEST(SpeechCut, CountsUnicodeScalarValues) {
  std::string ascii(401, 'a');
  EXPECT_EQ(cut_speech_text(ascii), std::string(400, 'a'));
  std::string astral;
  for (int i = 0; i < 400; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600, four bytes each
  EXPECT_EQ(cut_speech_text(astral), astral);
  EXPECT_EQ(cut_speech_text(astral + "b"), astral);
  EXPECT_EQ(cut_speech_text("short"), "short");
}

}  // namespace
}  // namespace tovek::app
