// Reading the bridge world's messages out of the script engine.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/bridge.hpp"

namespace {

using tovek::shell::call_too_long_text;
using tovek::shell::CallMessage;
using tovek::shell::max_call_message_length;

// GoogleTest builds a fresh fixture object for each test, so every test gets its own script
// context, released in TearDown.
class CallMessages : public ::testing::Test {
 protected:
  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override { g_object_unref(context_); }

  std::expected<CallMessage, std::string> read(JSCValue* value) {
    // The helper takes over the caller's reference: the message is read while the value is alive,
    // and the value is released on success and on error alike. Pass a newly created value and
    // don't use it afterwards.
    auto out = CallMessage::read(value);
    g_object_unref(value);
    return out;
  }
  // The text passes through c_str(), so a NUL inside it would end the message early.
  std::expected<CallMessage, std::string> read(const std::string& text) {
    return read(jsc_value_new_string(context_, text.c_str()));
  }

  JSCContext* context_ = nullptr;
  const std::string token = "0123456789abcdef0123456789abcdef";
};

TEST_F(CallMessages, AddressTokenAndCallText) {
  // The new variable hides the member function of the same name from its own declaration on, hence
  // this->. In the call text, \\n is a backslash and an n, so the message holds just two real line
  // breaks, those around the token.
  auto read = this->read("https://app.tovek.io/a?b\n" + token + "\n{\"id\":1,\"cmd\":\"x\\ny\"}");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->address, "https://app.tovek.io/a?b");
  EXPECT_EQ(read->document, token);
  EXPECT_EQ(read->text, "{\"id\":1,\"cmd\":\"x\\ny\"}");
  // Moved, it still reads the same.
  CallMessage moved = std::move(*read);
  EXPECT_EQ(moved.document, token);
}

TEST_F(CallMessages, WhatTheBridgeWorldDoesNotSendIsMalformed) {
  EXPECT_EQ(read("{\"id\":1,\"cmd\":\"x\"}").error(), "malformed command call");
  // With one line break, the second line is the call itself and no token line is left.
  EXPECT_EQ(read("https://app.tovek.io/\n{\"id\":1,\"cmd\":\"x\"}").error(), "malformed command call");
  // A token the bridge world does not write.
  for (const std::string& bad : std::initializer_list<std::string>{
           "", "0123", token + "0", "0123456789abcdef0123456789abcde\"", "\u00e9" + token})
    EXPECT_EQ(read("https://app.tovek.io/\n" + bad + "\n{}").error(), "malformed command call") << bad;
  EXPECT_EQ(read(jsc_value_new_number(context_, 5)).error(), "malformed command call");
  EXPECT_EQ(read(jsc_value_new_object(context_, nullptr, nullptr)).error(), "malformed command call");
}

TEST_F(CallMessages, LengthIsBoundedInUtf16CodeUnits) {
  // The head is plain ASCII, 56 characters, so its size in bytes is also its length in code units.
  // The extra 1 leaves room for the closing quote.
  const std::string head = "https://app.tovek.io/\n" + token + "\n\"";
  // U+00E9 takes one code unit and two bytes of UTF-8: the bound is on the units.
  const std::size_t units = max_call_message_length - head.size() - 1;
  std::string wide;
  for (std::size_t i = 0; i < units; ++i) wide += "\u00e9";
  auto at_limit = read(head + wide + "\"");
  ASSERT_TRUE(at_limit.has_value());
  // Two bytes for each letter, plus the two quotes that belong to the call text.
  EXPECT_EQ(at_limit->text.size(), 2 * units + 2);
  // One more x puts the message a single unit over the limit.
  EXPECT_EQ(read(head + wide + "x\"").error(), call_too_long_text());
  EXPECT_EQ(call_too_long_text(), "command call longer than 4194304 characters");
}

}  // namespace
