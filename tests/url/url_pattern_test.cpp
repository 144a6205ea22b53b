#include <gtest/gtest.h>

#include <string_view>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using tovek::url::UrlPattern;

struct MatchCase {
  std::string_view pattern;
  std::string_view address;
  bool matches;
};

constexpr MatchCase kMatchCases[] = {
    // One exact host: any path, query, fragment and credentials, the default port only.
    {"https://app.tovek.io", "https://app.tovek.io/x?y#z", true},
    {"https://app.tovek.io", "https://app.tovek.io", true},
    {"https://app.tovek.io", "https://app.tovek.io:443/", true},
    {"https://app.tovek.io", "https://app.tovek.io:8443/", false},
    {"https://app.tovek.io", "http://app.tovek.io/", false},
    {"https://app.tovek.io", "https://user:pw@app.tovek.io/", true},
    {"https://app.tovek.io", "https://app.tovek.io.evil.com/", false},
    {"https://app.tovek.io", "https://evil.com/app.tovek.io", false},
    {"https://app.tovek.io", "https://x.app.tovek.io/", false},
    {"https://app.tovek.io", "https://APP.Tovek.IO/", true},    // the URL parser lower-cases hosts
    {"https://app.tovek.io", "https://app.tovek.io./", false},  // a trailing dot is another host
    {"https://app.tovek.io", "wss://app.tovek.io/", false},
    // Sub-domains at any depth, but not the bare domain or a look-alike.
    {"https://*.tovek.io", "https://a.b.tovek.io/", true},
    {"https://*.tovek.io", "https://app.tovek.io/path", true},
    {"https://*.tovek.io", "https://tovek.io/", false},
    {"https://*.tovek.io", "https://xtovek.io/", false},
    {"https://*.tovek.io", "https://.tovek.io/", true},  // "*" takes the empty run, as in the standard
    {"https://*.tovek.io", "https://a.tovek.io.evil.com/", false},
    {"https://*.tovek.io", "https://a.tovek.io:444/", false},
    {"https://*.tovek.io", "https://a.tovek.io:443/", true},
    {"https://*.tovek.io", "http://a.tovek.io/", false},
    // Canonical pattern literals: case, default port, explicit components.
    {"HTTPS://App.Tovek.IO", "https://app.tovek.io/", true},
    {"https://app.tovek.io:443", "https://app.tovek.io/", true},
    {"https://app.tovek.io:8443", "https://app.tovek.io:8443/", true},
    {"https://app.tovek.io:8443", "https://app.tovek.io/", false},
    {"https://app.tovek.io:*", "https://app.tovek.io:8443/", true},
    {"https://app.tovek.io/", "https://app.tovek.io/any/path", true},
    {"https://app.tovek.io/app/*", "https://app.tovek.io/app/automation", true},
    {"https://app.tovek.io/app/*", "https://app.tovek.io/other", false},
    {"https://app.tovek.io/app/*", "https://app.tovek.io/app/", true},
    {"https://app.tovek.io/a b", "https://app.tovek.io/a%20b", true},
    {"https://app.tovek.io/x?q=1", "https://app.tovek.io/x?q=1", true},
    {"https://app.tovek.io/x?q=1", "https://app.tovek.io/x?q=2", false},
    {"https://app.tovek.io#top", "https://app.tovek.io/#top", true},
    {"https://app.tovek.io#top", "https://app.tovek.io/", false},
    {"https://me@app.tovek.io", "https://me@app.tovek.io/", true},
    {"https://me@app.tovek.io", "https://me:pw@app.tovek.io/", true},  // password not given: any
    {"https://me@app.tovek.io", "https://you@app.tovek.io/", false},
    {"https://me:123@app.tovek.io", "https://me:123@app.tovek.io/", true},
    {"https://me:123@app.tovek.io", "https://me:other@app.tovek.io/", false},
    {"https://bücher.example", "https://xn--bcher-kva.example/", true},
    {"https://*.bücher.example", "https://a.xn--bcher-kva.example/", true},
    {"https://[::1]", "https://[0:0::1]/", true},
    {"https://127.0.0.1", "https://0x7f.1/", true},
    {"*://app.tovek.io", "wss://app.tovek.io/", true},
    {"http*://app.tovek.io", "https://app.tovek.io/", true},
    {"http*://app.tovek.io", "ftp://app.tovek.io/", false},
    {"https://a*b*c.example", "https://abc.example/", true},
    {"https://a*b*c.example", "https://axxbyyc.example/", true},
    {"https://a*b*c.example", "https://ac.example/", false},
    {"https://\\*.tovek.io", "https://a.tovek.io/", false},  // an escaped '*' is a literal
    // Non-special schemes keep their host's case, as the URL parser does.
    {"sc://Host", "sc://Host/x", true},
    {"sc://Host", "sc://host/x", false},
};

TEST(UrlPatternTest, MatchTable) {
  for (const auto& c : kMatchCases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern << ": " << pattern.error();
    auto url = tovek::url::parse(c.address);
    if (!url) {
      EXPECT_FALSE(c.matches) << c.address << " does not parse";
      continue;
    }
    EXPECT_EQ(pattern->test(*url), c.matches) << c.pattern << " vs " << c.address;
  }
}

constexpr std::string_view kRejected[] = {
    "",                            // no protocol
    "app.tovek.io",                // relative: needs a base URL
    "/path",                       //
    "://app.tovek.io",             // empty protocol
    "https://:name.tovek.io",      // named group
    "https://app.tovek.io/:id",    // named group
    "https://me:pw@app.tovek.io",  // ":pw" reads as a named group too
    "https://(a|b).tovek.io",      // regular expression group
    "https://{app}.tovek.io",      // group
    "https://app.tovek.io/*?",     // modifier
    "https://app.tovek.io/*+",     // modifier
    "https://a+b.tovek.io",        // stray modifier character
    "https://app.tovek.io/x?a?b",
    "https://app.tovek.io\\",  // dangling escape
    "https://app.tovek.io:99999",
    "https://app.tovek.io:8x",
    "https://app tovek.io",  // forbidden host code point
    "https://a<b.tovek.io",
    "https://[::1",
    "https://10.0.0.*",  // would be rewritten as one IPv4 address
    "ht!tp://app.tovek.io",
    "https://\xff.tovek.io",  // not UTF-8
};

TEST(UrlPatternTest, UnsupportedOrInvalidPatternsDoNotCompile) {
  for (auto text : kRejected) {
    EXPECT_FALSE(UrlPattern::compile(text).has_value()) << '"' << text << '"';
  }
}

TEST(UrlPatternTest, KeepsItsTextAndMoves) {
  auto pattern = UrlPattern::compile("https://*.tovek.io");
  ASSERT_TRUE(pattern.has_value());
  UrlPattern moved = std::move(*pattern);
  EXPECT_EQ(moved.text(), "https://*.tovek.io");
  auto url = tovek::url::parse("https://a.tovek.io/");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(moved.test(*url));
}

}  // namespace
