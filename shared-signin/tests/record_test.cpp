// The shared record: validity bounds, the compact writer and the strict reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "shared-signin/src/clock.hpp"
#include "shared-signin/src/json_reader.hpp"
#include "shared-signin/src/net/check_reply.hpp"
#include "shared-signin/src/shared_record.hpp"

namespace tovek::signin {
namespace {

const std::string token16 = "abcdefghijklmnop";

TEST(SharedRecordRules, Bounds) {
  struct Case {
    std::string user_id, token;
    bool valid;
  };
  const Case cases[] = {
      {"u", token16, true},
      {std::string(64, 'u'), token16, true},
      {std::string(65, 'u'), token16, false},
      {"", token16, false},
      {"Az09_-", token16, true},
      {"a.b", token16, false},
      {"a b", token16, false},
      {"\xc3\xa9", token16, false},
      {"u", std::string(15, 't'), false},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", std::string(16, '='), true},
      {"u", "AZaz09+-./=_~" + std::string(3, 'x'), true},
      {"u", token16 + " ", false},
      {"u", token16 + "%", false},
      {"u", token16 + "!", false},
      {"u", token16 + ",", false},
      {"u", token16 + "\xc3\xa9", false},
      {"u", token16 + "\x80", false},
  };
  for (const auto& c : cases) {
    const auto made = make_shared_record(c.user_id, c.token);
    EXPECT_EQ(made.has_value(), c.valid) << c.user_id << " / " << c.token;
    EXPECT_EQ(is_valid_shared_record(SharedRecord{1, c.user_id, c.token, 0}), c.valid);
  }
  EXPECT_FALSE(is_valid_shared_record(SharedRecord{2, "u", token16, 0}));
  EXPECT_FALSE(is_valid_shared_record(SharedRecord{0, "u", token16, 0}));
}

TEST(SharedRecordRules, BadTokenChar) {
  EXPECT_FALSE(has_bad_token_char(""));
  EXPECT_FALSE(has_bad_token_char("AZaz09+-./=_~"));
  for (const char* bad : {" ", "%", "!", ",", "\xc3\xa9", "\n", "\"", "\\", "@"}) {
    EXPECT_TRUE(has_bad_token_char(std::string("ok") + bad)) << bad;
  }
}

TEST(SharedRecordRules, MakeCopiesAndStampsNow) {
  const auto before = now_ms();
  const auto r = make_shared_record("user-1", token16);
  const auto after = now_ms();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 1);
  EXPECT_EQ(r->user_id, "user-1");
  EXPECT_EQ(r->refresh_token, token16);
  EXPECT_GE(r->updated_at, before);
  EXPECT_LE(r->updated_at, after);
  EXPECT_GT(before, 1'600'000'000'000);
}

TEST(SharedRecordJson, CompactInFieldOrder) {
  EXPECT_EQ(shared_record_json(SharedRecord{1, "u_1", token16, 1700000000123}),
            R"({"v":1,"user_id":"u_1","refresh_token":"abcdefghijklmnop","updated_at":1700000000123})");
  EXPECT_EQ(shared_record_json(SharedRecord{1, "u", "t", -5}),
            R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":-5})");
  EXPECT_EQ(shared_record_json(SharedRecord{1, "a\"b\\", "\n\x01", 0}),
            R"({"v":1,"user_id":"a\"b\\","refresh_token":"\n\u0001","updated_at":0})");
  // The largest valid record stays a little over 4.2 KB.
  const SharedRecord largest{1, std::string(64, 'u'), std::string(4096, 'x'), INT64_MIN};
  const auto text = shared_record_json(largest);
  EXPECT_LT(text.size(), 4300u);
  EXPECT_EQ(read_shared_record(text), largest);
}

TEST(SharedRecordJson, RoundTrip) {
  const SharedRecord r{1, "user-1", "A+b/c=d_e~f.g-h0123", 1700000000123};
  EXPECT_EQ(read_shared_record(shared_record_json(r)), r);
  const SharedRecord neg{1, "u", token16, INT64_MIN};
  EXPECT_EQ(read_shared_record(shared_record_json(neg)), neg);
}

TEST(SharedRecordReader, Cases) {
  const std::string t = token16;
  struct Case {
    std::string text;
    std::optional<std::int64_t> updated_at;  // none: reads as no record
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":7})", 7},
      {R"({"refresh_token":")" + t + R"(","updated_at":7,"user_id":"u","v":1})", 7},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":-42})", -42},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775807})", INT64_MAX},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775808})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":7.0})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":7e3})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":"7"})", std::nullopt},
      // version
      {R"({"v":2,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":"1","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":257,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":-1,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      // members
      {R"({"v":1,"refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u"})", std::nullopt},
      {R"({"v":1,"user_id":5,"refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","extra":{"deep":[1,{"x":null}]}})", 0},
      {R"({"v":1,"extra":1,"extra":2,"user_id":"u","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"v":1,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":1,"updated_at":2})", std::nullopt},
      {R"({"v":1,"user\u005fid":"u","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"user_id":"u","user\u005fid":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"\u0075","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"x":{"user_id":"a","user_id":"b"},"user_id":"u","refresh_token":")" + t + R"("})", 0},
      // array form
      {R"([1,"u",")" + t + R"("])", 0},
      {R"([1,"u",")" + t + R"(",99])", 99},
      {R"([1,"u",")" + t + R"(",99,5])", std::nullopt},
      {R"([1,"u"])", std::nullopt},
      {R"([])", std::nullopt},
      {R"([1.0,"u",")" + t + R"("])", std::nullopt},
      // white space and trailing text
      {" \t\r\n"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t +
           R"("})"
           "\n \t",
       0},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("}x)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("},)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("}{})", std::nullopt},
      {"\xEF\xBB\xBF"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t + R"("})",
       std::nullopt},
      {"\f"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t + R"("})",
       std::nullopt},
      // not JSON or another shape
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"null", std::nullopt},
      {"\"text\"", std::nullopt},
      {"1", std::nullopt},
      {"{", std::nullopt},
      {R"({'v':1})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(",})", std::nullopt},
      // a valid shape whose values break the rules
      {R"({"v":1,"user_id":"","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {R"({"v":1,"user_id":"\u00e9","refresh_token":")" + t + R"("})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = read_shared_record(c.text);
    ASSERT_EQ(r.has_value(), c.updated_at.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(r->updated_at, *c.updated_at) << c.text;
      EXPECT_EQ(r->user_id, "u");
      EXPECT_EQ(r->refresh_token, t);
    }
  }
}

// The parser underneath stops at a NUL byte; the reader must not, for records and replies alike.
TEST(JsonReader, NulByteAnywhereIsNotJson) {
  using namespace std::string_literals;
  const std::string record = R"({"v":1,"user_id":"u","refresh_token":")" + token16 + R"("})";
  struct Case {
    std::string text;     // holds at least one NUL byte
    bool record_without;  // the answers for the same text without its NUL bytes
    bool reply_without;
  };
  const Case cases[] = {
      {record + "\0junk"s, false, false},
      {record + "\0"s, true, true},
      {record + " \0 \n"s, true, true},
      {"\0"s + record, true, true},
      {"\0"s, false, false},
      {"\0\0{}"s, false, true},
      {R"({"v":1,"x":"a)"s + "\0"s + R"(b","user_id":"u","refresh_token":")" + token16 + R"("})", true, true},
      {R"({"v":1,)"s + "\0"s + R"("user_id":"u","refresh_token":")" + token16 + R"("})", true, true},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.text.find('\0'), std::string::npos);
    std::string without = c.text;
    std::erase(without, '\0');
    for (const auto& [text, record_read, reply_read] :
         {std::tuple{c.text, false, false}, std::tuple{without, c.record_without, c.reply_without}}) {
      EXPECT_EQ(read_json_document(text).has_value(), reply_read) << testing::PrintToString(text);
      EXPECT_EQ(read_shared_record(text).has_value(), record_read) << testing::PrintToString(text);
      const auto reply = check_reply(HttpReply{200, true, text});
      EXPECT_EQ(reply.has_value(), reply_read) << testing::PrintToString(text);
      if (!reply) {
        EXPECT_EQ(reply.error(), NetErrorKind::BadReply);
      }
    }
  }
  // An escaped NUL is no NUL byte: it stays a character of the string.
  const std::string escaped = R"({"v":1,"x":"a\u0000b","user_id":"u","refresh_token":")" + token16 + R"("})";
  EXPECT_TRUE(read_shared_record(escaped));
  const auto reply = check_reply(HttpReply{200, true, escaped});
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["x"], "a\0b"s);
}

TEST(SharedRecordReader, ManyRepeatedMembers) {
  // Every ignored member twice, as a broken peer might write it; the known keys once, then twice.
  std::string text = R"({"v":1,"user_id":"u","refresh_token":")" + token16 + R"(")";
  const int keys = 50000;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < keys; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  }
  const auto doc = read_json_document(text + "}");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->repeated_top_level_keys.size(), static_cast<std::size_t>(keys));
  EXPECT_TRUE(read_shared_record(text + "}"));
  EXPECT_FALSE(read_shared_record(text + R"(,"user_id":"u"})"));
  EXPECT_FALSE(read_shared_record(text + R"(,"updated_at":1,"updated_at":1})"));
}

TEST(SharedRecordReader, NestingLimit) {
  const std::string t = token16;
  auto with_extra = [&](int depth) {
    return R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","x":)" +
           std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') +
           "}";
  };
  // The record object itself is one level.
  EXPECT_TRUE(read_shared_record(with_extra(127)));
  EXPECT_FALSE(read_shared_record(with_extra(128)));
  EXPECT_FALSE(read_shared_record(with_extra(100000)));
}

}  // namespace
}  // namespace tovek::signin
