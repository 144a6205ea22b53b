// Random and mutated byte strings: the parser must answer every one with a URL or an error,
// and a URL it produces must parse back to the same href.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"
#include "tests/url/printable.hpp"

namespace {

using namespace std::string_view_literals;

std::string printable(std::string_view s) { return tovek::url_test::printable(s, true); }

// Bytes that steer the state machine, plus a few from every UTF-8 class (continuation,
// two-, three- and four-byte leads, never-valid bytes).
constexpr std::string_view kInteresting =
    "/\\?#@:[]%.|^ \t\n\r\x00\x01\x1f\x7f"
    "aAzZ019xX-+_~'\"<>`{}"
    "\x80\xbf\xc0\xc1\xc2\xc3\xa9\xdf\xe0\xe2\x98\x83\xed\xa0\xef\xbf\xbd\xf0\x9f\x92\xa9\xf4\xf5\xff"sv;

constexpr std::array<std::string_view, 24> kFragments = {
    "http://", "https://", "file:", "file:///",         "file://",  "sc:",       "sc://",        "ws://",
    "blob:",   "data:",    "[::1]", "[1:2::3:4.5.6.7]", "0x7f.1",   "127.0.0.1", "%2e",          "%2E%2e",
    "..",      "C|",       "xn--",  "%EF%BF%BD",        "user:pw@", ":8080",     "\xef\xbc\x8e", "\xc3\x9f"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  char byte() {
    if (below(3) == 0) return static_cast<char>(below(256));
    return kInteresting[below(kInteresting.size())];
  }

  std::string random_bytes() {
    std::string s;
    const std::size_t n = below(48);
    for (std::size_t i = 0; i < n; ++i) s.push_back(byte());
    return s;
  }

  std::string built() {
    std::string s;
    const std::size_t parts = 1 + below(6);
    for (std::size_t i = 0; i < parts; ++i) {
      if (below(2) == 0) {
        s += kFragments[below(kFragments.size())];
      } else {
        const std::size_t n = below(6);
        for (std::size_t k = 0; k < n; ++k) s.push_back(byte());
      }
    }
    return s;
  }

  std::string mutated(std::string s) {
    const std::size_t edits = 1 + below(4);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t kind = below(3);
      if (kind == 0 || s.empty()) {
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(below(s.size() + 1)), byte());
      } else if (kind == 1) {
        s.erase(below(s.size()), 1);
      } else {
        s[below(s.size())] = byte();
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

constexpr std::array<std::string_view, 12> kSeeds = {
    "https://user:pass@app.tovek.io:8443/a/./b/../c?q=1#frag",
    "http://[2001:db8::7]:80/%2e%2E/x",
    "file:///C|/Windows/../System32",
    "file://localhost/etc/hosts",
    "sc://opaque.host/path?query#hash",
    "non-special:opaque path ?q",
    "http://0x7f.0.0.1/",
    "ws://b\xc3\xbc"
    "cher.example/",
    "https://faß.example/",
    "blob:https://example.com/uuid",
    "javascript:alert(1)",
    "HTTP://EXAMPLE.COM:443",
};

void check_one(const std::string& input, int& parsed) {
  const auto first = tovek::url::parse(input);
  if (!first) {
    EXPECT_FALSE(first.error().message.empty()) << printable(input);
    return;
  }
  ++parsed;
  const std::string href = first->href();
  const auto again = tovek::url::parse(href);
  ASSERT_TRUE(again.has_value()) << "input \"" << printable(input) << "\" gave \"" << printable(href)
                                 << "\", which does not parse: " << again.error().message;
  EXPECT_EQ(again->href(), href) << "input \"" << printable(input) << "\"";
  // The getters and the origin must work on every result as well.
  EXPECT_FALSE(first->protocol().empty());
  (void)first->origin();
  (void)first->host_and_port();
}

TEST(UrlRobustnessTest, RandomBytesParseOrFail) {
  Generator gen(20240607);
  int parsed = 0;
  for (int i = 0; i < 100000; ++i) {
    // Half of them get a scheme in front, so that they go past the scheme state.
    std::string input = i % 2 == 0 ? std::string(kFragments[gen.below(10)]) : std::string();
    check_one(input + gen.random_bytes(), parsed);
  }
  EXPECT_GT(parsed, 20000);
}

TEST(UrlRobustnessTest, BuiltInputsParseOrFailAndAreIdempotent) {
  Generator gen(77);
  int parsed = 0;
  for (int i = 0; i < 100000; ++i) check_one(gen.built(), parsed);
  EXPECT_GT(parsed, 15000);  // most of these reach deep into the state machine
}

TEST(UrlRobustnessTest, MutatedAddressesParseOrFailAndAreIdempotent) {
  Generator gen(4242);
  int parsed = 0;
  for (int i = 0; i < 100000; ++i) check_one(gen.mutated(std::string(kSeeds[i % kSeeds.size()])), parsed);
  EXPECT_GT(parsed, 40000);
}

TEST(UrlRobustnessTest, LongAndDeepInputs) {
  int parsed = 0;
  check_one("http://a/" + std::string(100000, 'x'), parsed);
  std::string dots = "http://a";
  for (int i = 0; i < 20000; ++i) dots += "/..";
  check_one(dots, parsed);
  check_one("http://" + std::string(5000, '\xc3') + "/", parsed);
  check_one(std::string(10000, ' ') + "http://x" + std::string(10000, '\t'), parsed);
  check_one("http://" + std::string(3000, '1') + "/", parsed);
  check_one("http://[" + std::string(3000, ':') + "]/", parsed);
  check_one("http://0x" + std::string(3000, 'f') + "/", parsed);
  EXPECT_GE(parsed, 3);
}

}  // namespace
