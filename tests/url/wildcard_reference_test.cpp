// The matchers against a naive recursive reference on many small random cases, and random
// pattern texts that must compile or fail without harm.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/label_glob.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using tovek::url::LabelGlob;
using tovek::url::UrlPattern;

// Over code points; '*' any run, '?' one code point when `question` is set.
bool reference_match(const std::u32string& p, std::size_t i, const std::u32string& s, std::size_t j,
                     bool question) {
  if (i == p.size()) return j == s.size();
  if (p[i] == U'*') {
    for (std::size_t k = j; k <= s.size(); ++k) {
      if (reference_match(p, i + 1, s, k, question)) return true;
    }
    return false;
  }
  if (j == s.size()) return false;
  if ((question && p[i] == U'?') || p[i] == s[j]) return reference_match(p, i + 1, s, j + 1, question);
  return false;
}

std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string random_text(std::mt19937& rng, std::u32string_view alphabet, std::size_t max_len) {
  std::u32string s;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_len)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
  }
  return s;
}

TEST(WildcardReferenceTest, LabelGlobAgreesWithReference) {
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; ++i) {
    const std::u32string pattern = random_text(rng, U"ab\u00e9*?", 7);
    const std::u32string label = random_text(rng, U"ab\u00e9", 8);
    auto glob = LabelGlob::compile(to_utf8(pattern));
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->matches(to_utf8(label)), reference_match(pattern, 0, label, 0, true))
        << '"' << to_utf8(pattern) << "\" vs \"" << to_utf8(label) << '"';
  }
}

TEST(WildcardReferenceTest, HostnamePatternAgreesWithReference) {
  std::mt19937 rng(7);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::u32string pattern = random_text(rng, U"ab.*", 7);
    const std::u32string host = random_text(rng, U"ab.", 8);
    auto compiled = UrlPattern::compile("https://" + to_utf8(pattern));
    auto url = tovek::url::parse("https://" + to_utf8(host) + "/");
    if (!url) continue;  // an empty host
    ASSERT_TRUE(compiled.has_value()) << to_utf8(pattern) << ": " << compiled.error();
    ++compared;
    EXPECT_EQ(compiled->test(*url), reference_match(pattern, 0, host, 0, false))
        << '"' << to_utf8(pattern) << "\" vs \"" << to_utf8(host) << '"';
  }
  EXPECT_GT(compared, 15000);
}

TEST(WildcardReferenceTest, RandomPatternTextsCompileOrFail) {
  std::mt19937 rng(1234);
  const std::string_view alphabet = "htps:/*.?#@[]{}()+\\aZ09%-_ \xc3\xa9\xff";
  const std::vector<std::string> addresses = {"https://app.tovek.io/x?y#z", "https://[::1]:8443/", "sc://h/p",
                                              "file:///C:/x", "https://u:p@a.b.tovek.io/"};
  std::vector<tovek::url::Url> urls;
  for (const auto& a : addresses) urls.push_back(*tovek::url::parse(a));
  int compiled = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text = i % 2 == 0 ? "https://" : "";
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 16)(rng);
    for (std::size_t k = 0; k < n; ++k) {
      text.push_back(alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
    }
    auto pattern = UrlPattern::compile(text);
    if (pattern) {
      ++compiled;
      for (const auto& url : urls) (void)pattern->test(url);
    } else {
      EXPECT_FALSE(pattern.error().empty());
    }
    (void)LabelGlob::compile(text);
  }
  EXPECT_GT(compiled, 100);
}

}  // namespace
