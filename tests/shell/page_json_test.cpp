#include "platform/shell/page_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tovek::shell::max_page_json_depth;
using tovek::shell::PageJsonError;
using tovek::shell::read_page_json;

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

TEST(PageJson, MalformedTextIsNotTooDeep) {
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
