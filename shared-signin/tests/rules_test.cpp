// The sign-in library's pure rules: directory names, the stamp text, the hand-off address, the
// switch, header values and the reading of replies.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/unicode_text.hpp"
#include "shared-signin/src/net/check_reply.hpp"
#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_switch.hpp"
#include "shared-signin/src/url/session_address.hpp"
#include "test_support.hpp"

namespace tovek::signin {
namespace {

using testing::EnvOverride;

// The eight hex digits depend only on the bytes of the home path, so programs run with the same
// HOME arrive at the same directory name. An empty home still gives a name, and the directory test
// below relies on that suffix when HOME is missing.
TEST(SigninDirName, FnvOfHome) {
  struct Case {
    std::string home;
    std::string name;
  };
  const Case cases[] = {
      {"", "tovek-signin-84222325"},
      {"/root", "tovek-signin-d5b83f0a"},
      {"/home/alice", "tovek-signin-13a54afa"},
      {"/home/\xc3\xa5lice", "tovek-signin-1a62b8e9"},
      {"a", "tovek-signin-8601ec8c"},
  };
  for (const auto& c : cases) EXPECT_EQ(signin_dir_name(c.home), c.name) << c.home;
}

// TOVEK_SIGNIN_DIR is taken whole, with no hashed name added. Otherwise the name goes under
// XDG_RUNTIME_DIR, then TMPDIR, and an empty value of the first two counts as unset. An empty
// TMPDIR differs from an unset one: it gives a relative path, where unset gives /tmp. The last
// row's HOME is not valid UTF-8 and gets the same suffix as no HOME.
TEST(SigninDir, ChoosesBaseFromEnvironment) {
  struct Case {
    const char* own;      // TOVEK_SIGNIN_DIR
    const char* runtime;  // XDG_RUNTIME_DIR
    const char* tmp;      // TMPDIR
    const char* home;     // HOME
    std::string path;
    // True when the base came from TMPDIR or /tmp, false for a directory of the user's own choice
    // or the runtime directory.
    bool shared_temp;
  };
  const Case cases[] = {
      {"/x/own", "/run/user/1", "/t", "/root", "/x/own", false},
      {"", "/run/user/1", "/t", "/root", "/run/user/1/tovek-signin-d5b83f0a", false},
      {nullptr, "", "/t", "/root", "/t/tovek-signin-d5b83f0a", true},
      {nullptr, nullptr, nullptr, "/root", "/tmp/tovek-signin-d5b83f0a", true},
      {nullptr, nullptr, "", "/root", "tovek-signin-d5b83f0a", true},
      {nullptr, "/run/user/1", nullptr, nullptr, "/run/user/1/tovek-signin-84222325", false},
      {nullptr, "/run/user/1", nullptr, "/home/\xff", "/run/user/1/tovek-signin-84222325", false},
  };
  for (const auto& c : cases) {
    // Built anew in each round, so its destructor puts the real environment back before the next
    // case.
    EnvOverride env;
    // A null pointer removes the variable, which keeps "unset" apart from "set but empty" and
    // stops values of the outer environment from leaking into a case.
    auto put = [&](const char* name, const char* v) { v ? env.set(name, v) : env.unset(name); };
    put("TOVEK_SIGNIN_DIR", c.own);
    put("XDG_RUNTIME_DIR", c.runtime);
    put("TMPDIR", c.tmp);
    put("HOME", c.home);
    const auto dir = signin_dir();
    EXPECT_EQ(dir.path.string(), c.path);
    EXPECT_EQ(dir.shared_temp, c.shared_temp) << c.path;
  }
}

// The text is trimmed, then must be one optional sign and decimal digits to the end. Anything else
// reads as 0, and so does a number outside 64 bits: 9223372036854775808 is one past the maximum
// and gives 0, not the maximum.
TEST(SignedOutStamp, ParsesTheFileText) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // Some literals are split after a \x escape because the escape swallows every hex digit that
  // follows: "\x83" and "7" written together would be a single escape.
  const Case cases[] = {
      {"1700000000000\n", 1700000000000},
      {" 1700000000000\n", 1700000000000},
      {"\t42\r\n", 42},
      {"\xe2\x80\x83"
       "7\xc2\xa0",
       7},  // em space and no-break space are white space too
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"5a", 0},
      {"", 0},
      {"\n", 0},
      {"1.5", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"++5", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"\xff"
       "5",
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_out_at(c.text), c.value) << c.text;
}

// The next stamp is the larger of the clock and the previous stamp plus one, so two sign-outs in
// the same millisecond still differ: 1000 at clock 1000 gives 1001. At INT64_MAX it stays put,
// since adding one would overflow.
TEST(SignedOutStamp, NextStampAlwaysGrowsAndSaturates) {
  EXPECT_EQ(next_signed_out_at(0, 1000), 1000);
  EXPECT_EQ(next_signed_out_at(999, 1000), 1000);
  EXPECT_EQ(next_signed_out_at(1000, 1000), 1001);
  EXPECT_EQ(next_signed_out_at(2000, 1000), 2001);  // a stamp ahead of the clock
  EXPECT_EQ(next_signed_out_at(-50, 1000), 1000);
  EXPECT_EQ(next_signed_out_at(INT64_MAX, 1000), INT64_MAX);
}

// Letters, digits and -._~ pass through; other bytes become % and two uppercase hex digits, one
// escape per byte, so a two-byte UTF-8 character gives two. The NUL case passes its length because
// a plain literal would end at the NUL.
TEST(PercentEncode, Bytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"/", "%2F"},
      {"?&=#%+", "%3F%26%3D%23%25%2B"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xff", "%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(SameOriginPath, Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://app.tovek.io", "/"},
      {"https://app.tovek.io/", "/"},
      {"https://app.tovek.io?x=1", "/?x=1"},
      {"https://app.tovek.io#top", "/#top"},
      {"https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6", "/app/automation?standalone=1&sv=1.0.0.6"},
      {"https://app.tovek.io///evil.example/x", "/evil.example/x"},
      {"https://app.tovek.io//", "/"},
      {"app.tovek.io", "/"},
      {"app.tovek.io/a/b", "/a/b"},
      {"  https://app.tovek.io/a \n", "/a"},
      {"\xe3\x80\x80https://app.tovek.io/a\xe3\x80\x80", "/a"},
      {"", "/"},
      {"?q", "/?q"},
      {"//x", "/x"},
      {"https://h/a://b/c", "/a://b/c"},
      {"x://y://z/p", "/z/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin_path(c.in), c.out) << c.in;
}

// Both values are escaped in full, so the & inside the next path cannot begin a parameter of its
// own. The optional third argument replaces the default origin, port included.
TEST(SessionAddress, EncodesTicketAndNext) {
  EXPECT_EQ(session_address("tick et/+", "/app/automation?standalone=1&sv=1.0.0.6"),
            "https://app.tovek.io/api/sso/session?ticket=tick%20et%2F%2B"
            "&next=%2Fapp%2Fautomation%3Fstandalone%3D1%26sv%3D1.0.0.6");
  EXPECT_EQ(session_address("T", "/", "https://app.tovek.io:8443"),
            "https://app.tovek.io:8443/api/sso/session?ticket=T&next=%2F");
}

// Only a value that trims to exactly "0" turns sharing off. Words such as "false" and "no", the
// empty string and an unset variable leave it on.
TEST(SharedSigninSwitch, Values) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {nullptr, true},
      {"0", false},
      {" 0 ", false},
      {"\t0\n", false},
      {"\xe2\x80\x83"
       "0",
       false},
      {"00", true},
      {"false", true},
      {"no", true},
      {"", true},
      {"1", true},
      {"0\xff", true},
      {"o", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared_signin_enabled_by(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
  EnvOverride env;
  env.set("TOVEK_SHARED_SIGNIN", " 0 ");
  EXPECT_FALSE(shared_signin_enabled());
  env.set("TOVEK_SHARED_SIGNIN", "no");
  EXPECT_TRUE(shared_signin_enabled());
  env.unset("TOVEK_SHARED_SIGNIN");
  EXPECT_TRUE(shared_signin_enabled());
}

// U+0085 and U+2028 count as white space, but the zero-width space U+200B does not. A lone 0xA0
// byte is not the encoded no-break space, so it must stay.
TEST(TrimUnicodeWhitespace, KeepsUndecodableBytes) {
  EXPECT_EQ(text::trim_unicode_white_space(" \xc2\x85x\xe2\x80\xa8 "), "x");
  EXPECT_EQ(text::trim_unicode_white_space("\xa0x\xa0"), "\xa0x\xa0");  // a lone continuation byte
  EXPECT_EQ(text::trim_unicode_white_space("\xe2\x80\x8b"
                                           "x"),
            "\xe2\x80\x8b"
            "x");  // zero-width space
  EXPECT_EQ(text::trim_unicode_white_space("   "), "");
}

// Tab and bytes above 0x7F are allowed. CR and LF are refused because they would end the header
// line and let the rest of the value start a new one; NUL and DEL are refused too.
TEST(HeaderValue, Bytes) {
  EXPECT_TRUE(is_valid_header_value("eyJ.abc-_~+/="));
  EXPECT_TRUE(is_valid_header_value("a b\tc"));
  EXPECT_TRUE(is_valid_header_value("\xc3\xa9"));
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_FALSE(is_valid_header_value("a\r\nX-Injected: 1"));
  EXPECT_FALSE(is_valid_header_value("a\nb"));
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_header_value("\x7f"));
}

// Uppercase sorts before lowercase in byte order, hence "Zed" first although it was given last.
// Non-ASCII text stays as raw UTF-8, while quotes and control characters are escaped.
TEST(RequestBody, CompactAndKeysInByteOrder) {
  const nlohmann::json body = {{"refreshToken", "r"}, {"everywhere", true}, {"Zed", 1}};
  EXPECT_EQ(request_body_text(body), R"({"Zed":1,"everywhere":true,"refreshToken":"r"})");
  EXPECT_EQ(request_body_text({{"ticket", "\xc3\xa9\"\n"}}), "{\"ticket\":\"\xc3\xa9\\\"\\n\"}");
}

// The status is judged before the body: 401 and 403 are Rejected and other codes outside 200 to
// 299 are Unavailable, whatever the body holds. A 2xx reply must then carry, in full, exactly one
// JSON value with only JSON white space around it. Nesting of 128 levels is accepted and 129 is
// not.
TEST(CheckReply, StatusAndBody) {
  struct Case {
    long status;
    bool complete;
    std::string body;
    // Empty when the reply should be accepted.
    std::optional<NetErrorKind> error;
  };
  using K = NetErrorKind;
  const Case cases[] = {
      {401, false, "", K::Rejected},
      {403, true, "{\"ticket\":\"x\"}", K::Rejected},
      {404, false, "", K::Unavailable},
      {500, true, "{}", K::Unavailable},
      {302, false, "", K::Unavailable},
      {199, false, "", K::Unavailable},
      {300, false, "", K::Unavailable},
      {200, true, "", K::BadReply},
      {200, true, "  ", K::BadReply},
      {200, true, "{} x", K::BadReply},
      {200, true, "{}{}", K::BadReply},
      {200, true, "{\"a\":1", K::BadReply},
      {200, false, "{}", K::BadReply},  // the body was not read in full in time
      {200, true, "\xEF\xBB\xBF{}", K::BadReply},
      {200, true, "{} // note", K::BadReply},
      {200, true, " \r\n\t{\"a\":1}\n ", std::nullopt},
      {204, true, "[1,2]", std::nullopt},
      {299, true, "\"text\"", std::nullopt},
      {200, true, std::string(128, '[') + std::string(128, ']'), std::nullopt},
      {200, true, std::string(129, '[') + std::string(129, ']'), K::BadReply},
  };
  for (const auto& c : cases) {
    const auto r = check_reply(HttpReply{c.status, c.complete, c.body});
    if (c.error) {
      // Fatal, because reading error() from a result that holds a value is undefined; a failure
      // here also ends the remaining cases.
      ASSERT_FALSE(r.has_value()) << c.status << " " << c.body;
      EXPECT_EQ(r.error(), *c.error) << c.status << " " << c.body;
    } else {
      EXPECT_TRUE(r.has_value()) << c.status << " " << c.body;
    }
  }
}

}  // namespace
}  // namespace tovek::signin
