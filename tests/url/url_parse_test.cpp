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

// Domain to ASCII is UTS #46 with the URL standard's settings, not IDNA2008: what IDNA2008
// refuses but UTS #46 maps or keeps comes through, in Unicode and as an ACE label alike.
constexpr HrefCase kSymbolCases[] = {
    {"ws://user@xn--ls8h.la?a", "ws://user@xn--ls8h.la/?a"},  // U+1F4A9 as an ACE label
    {"https://\xf0\x9f\x92\xa9.la/", "https://xn--ls8h.la/"},
    {"https://%e2%98%83", "https://xn--n3h/"},  // U+2603 SNOWMAN
    {"https://a\xe2\x99\xa5"
     "b.xn--n3h/",
     "https://xn--ab-t0x.xn--n3h/"},
    {"file://a%C2%Ab/p", "file://xn--a-rca/p"},  // U+00AB, punctuation
};

// UseSTD3ASCIIRules is off: ASCII punctuation that is no forbidden domain code point stays,
// also in a label that needs Punycode.
constexpr HrefCase kStd3Cases[] = {
    {"http://\xe4\xbd\xa0.\xe5\xa5\xbd~", "http://xn--6qq.xn--~-1g1b/"},
    {"http://\xc3\x9f!.de/", "http://xn--!-pfa.de/"},
    {"https://\xc3\xbc_x.de/", "https://xn--_x-wka.de/"},
    {"https://\xc3\xa9=*.de/", "https://xn--=*-9ia.de/"},
};

// CheckHyphens is off: hyphens at a label's start, end or third and fourth places are fine.
constexpr HrefCase kHyphenCases[] = {
    {"http://a-\xe3\x80\x82"
     "b.com/",
     "http://a-.b.com/"},  // U+3002 ideographic full stop ends "a-"
    {"https://xn-\xc3\x9f-/", "https://xn--xn---xna/"},
    {"https://ab--\xc3\xa9.de/", "https://xn--ab---epa.de/"},
    {"https://-\xc3\xa9-.de/", "https://xn-----bja.de/"},
    {"https://xn--xn--a-kia/", "https://xn--xn--a-kia/"},  // decodes to "xn\xc2\xb0--a"
};

// VerifyDnsLength is off: no limit on a label's or the name's length, and empty labels pass.
constexpr HrefCase kLengthCases[] = {
    {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.\xc3\xa9/",
     "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.xn--9ca/"},
    {"https://a..\xc3\xa9./", "https://a..xn--9ca./"},
};

// What the standard still refuses: the Bidi rule over a name with a right-to-left label,
// joiners out of context, ACE labels that do not decode to a valid label, and a result that
// is empty or holds a forbidden domain code point.
constexpr HrefCase kRefusedCases[] = {
    {"https://1.\xd7\x90/", ""},  // a label starting with a digit in a Bidi name
    {"https://a\xd7\x90/", ""},   // R in a left-to-right label
    {"https://\xd9\xa1"
     "1/",
     ""},  // Arabic-Indic and European digits mixed
    {"https://\xd7\x90"
     "1.a.b/",
     "https://xn--1-zhc.a.b/"},  // a Bidi name that keeps the rule
    {"https://a\xe2\x80\x8d"
     "b/",
     ""},  // ZERO WIDTH JOINER not after a virama
    {"https://a\xe2\x80\x8c"
     "b/",
     ""},  // ZERO WIDTH NON-JOINER between letters that do not join
    {"https://\xd8\xa8\xe2\x80\x8c\xd8\xa8/", "https://xn--ngba799q/"},           // ZWNJ between joining letters
    {"https://\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d/", "https://xn--11b6iy14e/"},  // ZWJ after a virama
    {"https://xn--xn--a-fsa/", ""},                                               // decodes to "xn--a\xc3\xa9"
    {"https://a.XN--XN--A-ESA.de/", ""},
    {"https://xn--abc-/", ""},      // decodes to ASCII only
    {"https://xn--\xc3\xa9/", ""},  // not ASCII after the prefix
    {"https://%C2%AD/", ""},        // SOFT HYPHEN is ignored: nothing is left
    {"https://a\xef\xbc\x85"
     "b/",
     ""},                           // U+FF05 maps to '%'
    {"https://\xe2\x84\x80/", ""},  // U+2100 maps to "a/c"
    {"https://\xef\xb7\xba/", ""},  // U+FDFA maps to words with spaces
    {"https://\xcc\x81"
     "a/",
     ""},                           // a combining mark first
    {"https://a.\xc3\xa9.1/", ""},  // ends in a number, so it must be IPv4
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

TEST(UrlParseTest, SymbolsEmojiAndPunctuationThatIdna2008Refuses) { expect_hrefs(kSymbolCases); }

TEST(UrlParseTest, AsciiPunctuationInLabelsThatNeedPunycode) { expect_hrefs(kStd3Cases); }

TEST(UrlParseTest, HyphensAreNotChecked) { expect_hrefs(kHyphenCases); }

TEST(UrlParseTest, DnsLengthsAreNotChecked) {
  expect_hrefs(kLengthCases);
  // A run of n U+00E9 is the Punycode label "xn--9c" and n times 'a': 57 of them make a label
  // of 63 bytes, DNS's longest; 60 and 100 are over it, and five labels of 60 make a name of
  // 334 bytes, over DNS's 253.
  auto run = [](std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  for (const int n : {57, 60, 100}) {
    const auto url = tovek::url::parse("https://" + run("\xc3\xa9", n) + ".de/");
    ASSERT_TRUE(url.has_value()) << n << ": " << url.error().message;
    EXPECT_EQ(url->href(), "https://xn--9c" + run("a", n) + ".de/");
  }
  const std::string label = run("\xc3\xa9", 60);
  const auto url = tovek::url::parse("https://" + label + "." + label + "." + label + "." + label + "." + label);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  const std::string ace = "xn--9c" + run("a", 60);
  EXPECT_EQ(url->href(), "https://" + ace + "." + ace + "." + ace + "." + ace + "." + ace + "/");
}

TEST(UrlParseTest, BidiJoinerAndPunycodeFailuresStay) { expect_hrefs(kRefusedCases); }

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
