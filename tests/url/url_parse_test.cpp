// Behaviours that the shared data set does not pin down: our IDNA settings, invalid UTF-8,
// and the record's fields as the rest of the program reads them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

using namespace std::string_view_literals;

struct HrefCase {
  std::string_view input;
  std::string_view href;  // empty: the input must fail
};

constexpr HrefCase kCases[] = {
    {"https://app.tovek.io:443/app/automation?standalone=1&sv=1.0.0.6",
     "https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6"},
    {"https://-app-.tovek.io/", "https://-app-.tovek.io/"},  // hyphens are not checked
    {"https://ab--cd.tovek.io/", "https://ab--cd.tovek.io/"},
    {"https://b\xc3\xbc"
     "cher.tovek.io/",
     "https://xn--bcher-kva.tovek.io/"},
    {"https://\xef\xbd\x81pp.tovek.io/", "https://app.tovek.io/"},  // full-width letters map
    {"https://app\xe3\x80\x82tovek.io/", "https://app.tovek.io/"},  // ideographic full stop
    {"https://a\xe2\x80\x8d"
     "b.tovek.io/",
     ""},                             // a joiner out of context
    {"https://xn--a.tovek.io/", ""},  // broken punycode
    {"https://\xd7\x90\xd7\x91"
     "1.example/",
     "https://xn--1-zhcd.example/"},
    {"https://\xd7\x90"
     "a\xd7\x91.example/",
     ""},                                                                 // L inside an RTL label
    {"https://x/\xff\xfe", "https://x/%EF%BF%BD%EF%BF%BD"},               // invalid UTF-8 reads as U+FFFD
    {"https://x/\xe2\x82", "https://x/%EF%BF%BD"},                        // one truncated sequence, one U+FFFD
    {"https://x/\xed\xa0\x80", "https://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // no surrogates
    {"https://\xff/", ""},
    {"\xff", ""},
    {"https://app.tovek.io\x00/"sv, ""},
    {"https://0x7F.1/", "https://127.0.0.1/"},
    {"https://1.2.3.09/", ""},
    {"https://[::1]:65535/", "https://[::1]:65535/"},
    {"https://[::1]:65536/", ""},
    {"https://app.tovek.io:4\xc3\xa9/", ""},
};

// Hosts on both sides of the plain ASCII path (letters, digits, '-', '.', no "xn--" label),
// which skips percent-decoding and IDNA: they must come out as the full host parser makes them.
constexpr HrefCase kHostCases[] = {
    {"https://APP.Tovek.IO/", "https://app.tovek.io/"},
    {"https://EXAMPLE.COM:8080/", "https://example.com:8080/"},
    {"sc://APP.Tovek.IO/", "sc://APP.Tovek.IO/"},  // opaque hosts keep their case
    {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
    {"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/"},
    {"https://Xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
    {"https://app.XN--ZCA/", "https://app.xn--zca/"},
    {"https://a.xn--a.example/", ""},  // an ACE label in any place is checked
    {"https://xn--.example/", ""},
    {"https://axn--b.example/", "https://axn--b.example/"},  // not at a label's start
    {"https://a-.-b.c/", "https://a-.-b.c/"},
    {"https://app.tovek.io./", "https://app.tovek.io./"},
    {"https://app..tovek.io/", "https://app..tovek.io/"},
    {"https://./", "https://./"},
    {"https://../", "https://../"},
    {"https://%61pp.tovek.io/", "https://app.tovek.io/"},
    {"https://%41PP.tovek.io/", "https://app.tovek.io/"},
    {"https://app.tovek.io%2e/", "https://app.tovek.io./"},
    {"https://app_x.tovek.io/", "https://app_x.tovek.io/"},
    {"https://1.2.3.4/", "https://1.2.3.4/"},
    {"https://1.2.3.4./", "https://1.2.3.4/"},
    {"https://0x1.0X2.3.4/", "https://1.2.3.4/"},
    {"https://0/", "https://0.0.0.0/"},
    {"https://app.1/", ""},  // ends in a number, so it must be an IPv4 address
    {"https://app.0x1/", ""},
    {"https://app.tovek.io.1./", ""},
    {"https://app.1a/", "https://app.1a/"},
    {"https://09.example/", "https://09.example/"},
};

// Runs that the parser takes at once, at their delimiters.
constexpr HrefCase kRunCases[] = {
    {"sc:a b ?c", "sc:a b%20?c"},  // only the space next to '?' or '#' is encoded
    {"sc:a  #f", "sc:a %20#f"},
    {"sc:a b", "sc:a b"},
    {"https://x/a\\b/../c", "https://x/a/c"},
    {"sc://x/a\\b/../c", "sc://x/c"},  // a backslash separates segments of special URLs only
    {"https://x/a/./b/%2E/c/.%2e/d", "https://x/a/b/d"},
    {"https://u@v@w@x/", "https://u%40v%40w@x/"},  // every '@' but the last is user info
    {"https://u:p:q@x/", "https://u:p%3Aq@x/"},
    {"https://@x/", "https://x/"},
    {"https://u@/", ""},
    {"https://x:/", "https://x/"},
    {"https://x:0080/", "https://x:80/"},
    {"https://x:65536/", ""},
    {"https://x:8a/", ""},
    {"https://[::1]:8/", "https://[::1]:8/"},
    {"https://a[b:c]d/", ""},  // the ':' inside brackets starts no port
    {"file://C:/x/../..", "file:///C:/"},
    {"file:///C|/a/../../b", "file:///C:/b"},
    {"file://LOCALHOST/x", "file:///x"},
    {"file://host.Example/%2e%2E/y", "file://host.example/y"},
    {"https://x?a#b?c#d", "https://x/?a#b?c#d"},
    {"https://x/?q=a b'c\"d<e>#f g`h", "https://x/?q=a%20b%27c%22d%3Ce%3E#f%20g%60h"},
    {"sc://x/?q=a b'c", "sc://x/?q=a%20b'c"},
    {"https://x/a\tb\nc\r/d", "https://x/abc/d"},
};

template <std::size_t N>
void expect_hrefs(const HrefCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto url = tovek::url::parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(url.has_value()) << c.input << " gave " << (url ? url->href() : "");
    } else {
      ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().message;
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

TEST(UrlParseTest, HrefTable) { expect_hrefs(kCases); }

TEST(UrlParseTest, HostsNextToThePlainAsciiPath) { expect_hrefs(kHostCases); }

TEST(UrlParseTest, RunsEndAtTheirDelimiters) { expect_hrefs(kRunCases); }

// A percent-encoded host takes the full path (decoding, UTF-8, domain to ASCII) to the same
// domain, so on hosts made of the plain path's bytes, with ACE labels among them, both paths
// must agree.
TEST(UrlParseTest, PlainAsciiHostsMatchTheFullHostParser) {
  constexpr std::string_view kLabels[] = {"app",   "APP",  "Tovek",  "io", "a-b",           "-",
                                          "0",     "09",   "0x1f",   "1",  "xn--bcher-kva", "XN--ZCA",
                                          "xn--a", "xn--", "axn--b", ""};
  std::mt19937 rng(11);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string host;
    const std::size_t labels = 1 + rng() % 4;
    for (std::size_t k = 0; k < labels; ++k) {
      if (k > 0) host.push_back('.');
      host += kLabels[rng() % std::size(kLabels)];
    }
    std::string encoded;
    for (char c : host) {
      static constexpr char hex[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(c);
      encoded += {'%', hex[b >> 4], hex[b & 0xF]};
    }
    const auto plain = tovek::url::parse("https://" + host + "/p");
    const auto full = tovek::url::parse("https://" + encoded + "/p");
    ASSERT_EQ(plain.has_value(), full.has_value()) << host;
    if (!plain) continue;
    ++parsed;
    EXPECT_EQ(plain->href(), full->href()) << host;
  }
  EXPECT_GT(parsed, 5000);
}

TEST(UrlParseTest, RecordFieldsOfThePanelAddress) {
  auto url = tovek::url::parse("  HTTPS://me:secret@App.Tovek.IO:443/app/../app/automation?standalone=1#top\n");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username, "me");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host, "app.tovek.io");
  EXPECT_FALSE(url->port.has_value());
  EXPECT_EQ(url->path, "/app/automation");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, "standalone=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->origin(), "https://app.tovek.io");
  EXPECT_EQ(url->host_and_port(), "app.tovek.io");
  EXPECT_EQ(url->search(), "?standalone=1");
  EXPECT_EQ(url->hash(), "#top");
}

TEST(UrlParseTest, DefaultPorts) {
  EXPECT_EQ(tovek::url::default_port("https"), 443);
  EXPECT_EQ(tovek::url::default_port("wss"), 443);
  EXPECT_EQ(tovek::url::default_port("http"), 80);
  EXPECT_EQ(tovek::url::default_port("ws"), 80);
  EXPECT_EQ(tovek::url::default_port("ftp"), 21);
  EXPECT_EQ(tovek::url::default_port("file"), std::nullopt);
  EXPECT_EQ(tovek::url::default_port("HTTPS"), std::nullopt);  // schemes are compared lower-cased
}

TEST(UrlParseTest, EmptyQueryAndFragmentStayDistinctFromAbsentOnes) {
  auto url = tovek::url::parse("sc:x?#");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->opaque_path);
  EXPECT_EQ(url->query, "");
  EXPECT_EQ(url->fragment, "");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->hash(), "");
  EXPECT_EQ(url->href(), "sc:x?#");
  EXPECT_EQ(url->origin(), "null");
}

}  // namespace
