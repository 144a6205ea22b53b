// Behaviours that the shared data set does not pin down: our IDNA settings, invalid UTF-8,
// and the record's fields as the rest of the program reads them.
#include <gtest/gtest.h>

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
    {"https://b\xc3\xbc" "cher.tovek.io/", "https://xn--bcher-kva.tovek.io/"},
    {"https://\xef\xbd\x81pp.tovek.io/", "https://app.tovek.io/"},  // full-width letters map
    {"https://app\xe3\x80\x82tovek.io/", "https://app.tovek.io/"},  // ideographic full stop
    {"https://a\xe2\x80\x8d" "b.tovek.io/", ""},                     // a joiner out of context
    {"https://xn--a.tovek.io/", ""},                                 // broken punycode
    {"https://\xd7\x90\xd7\x91" "1.example/", "https://xn--1-zhcd.example/"},
    {"https://\xd7\x90" "a\xd7\x91.example/", ""},                   // L inside an RTL label
    {"https://x/\xff\xfe", "https://x/%EF%BF%BD%EF%BF%BD"},          // invalid UTF-8 reads as U+FFFD
    {"https://x/\xe2\x82", "https://x/%EF%BF%BD"},                   // one truncated sequence, one U+FFFD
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

TEST(UrlParseTest, HrefTable) {
  for (const auto& c : kCases) {
    auto url = tovek::url::parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(url.has_value()) << c.input << " gave " << (url ? url->href() : "");
    } else {
      ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().message;
      EXPECT_EQ(url->href(), c.href);
    }
  }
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
