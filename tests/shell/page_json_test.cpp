/*
 * Checks that read_page_json gives the same value as nlohmann::json within its limits and a
 * distinct error beyond them. Generated texts sit just below, at and just above the limits for
 * nesting and for the number of values. Malformed text has to be reported as such and not as a
 * breach of a limit.
 */
#include "platform/shell/page_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tovek::shell::max_page_json_depth;
using tovek::shell::max_page_json_values;
using tovek::shell::PageJsonError;
using tovek::shell::PageJsonLimits;
using tovek::shell::read_page_json;

// The inner text goes in the middle and adds its own levels: nested(2, '[', ']', "{}") is [[{}]],
// three deep.
std::string nested(std::size_t depth, char open, char close, const std::string& inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(PageJson, NestingIsBounded) {
  struct Case {
    std::size_t depth;
    bool readable;
  };
  for (auto [depth, readable] : {Case{max_page_json_depth - 1, true}, Case{max_page_json_depth, true},
                                 Case{max_page_json_depth + 1, false}, Case{100000, false}}) {
    // All three texts have the same total depth: arrays only, an object innermost, an object
    // outermost. Arrays and objects thus count against one limit, wherever the object stands.
    for (const auto& text : {nested(depth, '[', ']'), nested(depth - 1, '[', ']', "{\"a\":1}"),
                             "{\"k\":" + nested(depth - 1, '[', ']') + "}"}) {
      auto value = read_page_json(text);
      EXPECT_EQ(value.has_value(), readable) << depth;
      if (value) {
        EXPECT_EQ(value->dump(), nlohmann::json::parse(text).dump()) << depth;
      } else {
        EXPECT_EQ(value.error(), PageJsonError::too_deep) << depth;
      }
    }
  }
}

// Yields count + 1 values, as the array itself is one: zeros(2) is [0,0] and counts as 3.
std::string zeros(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i ? ",0" : "0";
  return out + "]";
}

TEST(PageJson, ValuesAndKeysAreCounted) {
  struct Case {
    std::string text;
    std::size_t max_values;
    bool readable;
  };
  // Containers, keys and plain values each count as one. [1,2,3] is 1 + 3 = 4, and {"a":1,"b":2}
  // is one object, two keys and two numbers, 5 in all. The repeated key also comes to 5 and fails
  // at 4, although the parsed object would keep a single entry.
  const Case cases[] = {
      {"[1,2,3]", 4, true},
      {"[1,2,3,4]", 4, false},
      {"{\"a\":1,\"b\":2}", 5, true},
      {"{\"a\":1,\"b\":2}", 4, false},
      // A repeated key is read, and counted, each time.
      {"{\"a\":1,\"a\":2}", 4, false},
      {"[[],{},\"x\",null,true,1.5]", 7, true},
      {"[[],{},\"x\",null,true,1.5]", 6, false},
      {zeros(max_page_json_values - 1), max_page_json_values, true},
      {zeros(max_page_json_values), max_page_json_values, false},
  };
  for (const auto& c : cases) {
    auto value = read_page_json(c.text, PageJsonLimits{.max_values = c.max_values});
    // The text is cut to 40 characters so that a failing zeros case does not flood the output.
    ASSERT_EQ(value.has_value(), c.readable) << c.text.substr(0, 40) << " " << c.max_values;
    if (value)
      EXPECT_EQ(*value, nlohmann::json::parse(c.text));
    else
      EXPECT_EQ(value.error(), PageJsonError::too_many_values);
  }
  // The shell's own limit is the default one.
  EXPECT_TRUE(read_page_json(zeros(max_page_json_values - 1)).has_value());
  EXPECT_FALSE(read_page_json(zeros(max_page_json_values)).has_value());
}

TEST(PageJson, MalformedTextIsNotTooDeep) {
  // Among these are text after a complete value and an escaped surrogate without its partner. Four
  // open brackets are unfinished but far from the depth limit, so they have to be malformed, not
  // too deep.
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "\"\\ud800\"", "[[[["}) {
    auto value = read_page_json(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error(), PageJsonError::malformed) << text;
  }
}

TEST(PageJson, ReadsWhatTheLibraryReads) {
  for (const char* text :
       {"{}", "[]", "null", "{\"id\":1,\"cmd\":\"x\",\"args\":{\"a\":[1,2.5,\"\\u00e9\",true]}}"}) {
    auto value = read_page_json(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(*value, nlohmann::json::parse(text)) << text;
  }
}

}  // namespace
