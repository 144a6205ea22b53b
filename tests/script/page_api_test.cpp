// The shell's page API script, run in a JavaScriptCore context that stands in for a top frame:
// what call texts it hands to the bridge.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tovek::test {
namespace {

// Just what the page API takes from a window: event dispatch on it, and custom events. Each call
// text it dispatches is kept in `__calls`.
constexpr const char* window_stand_ins = R"js(
(function () {
  var g = globalThis, listeners = {};
  g.window = g;
  g.top = g;
  g.EventTarget = function () {};
  EventTarget.prototype.addEventListener = function (type, listener) {
    (listeners[type] = listeners[type] || []).push(listener);
  };
  EventTarget.prototype.dispatchEvent = function (event) {
    (listeners[event.type] || []).forEach(function (listener) { listener(event); });
    return true;
  };
  g.CustomEvent = function (type, init) { this.type = type; this.detail = init && init.detail; };
  g.__calls = [];
  EventTarget.prototype.addEventListener.call(g, '__tovek_call', function (e) { __calls.push(e.detail); });
})();
)js";

std::string page_api_source() {
  std::ifstream in(TOVEK_PAGE_API_SOURCE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageApi : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    eval(window_stand_ins);
    eval(page_api_source());
  }
  void TearDown() override { g_object_unref(context_); }

  std::string eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_report(exception);
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_to_string(value);
    std::string out(text);
    g_free(text);
    g_object_unref(value);
    return out;
  }

  // The arguments' part of the call text that invoking a command with `args` (a script
  // expression) sends; the page API writes the id and the command before them.
  std::string sent_args(const std::string& args) {
    return eval("__calls.length = 0; __TOVEK_SHELL__.core.invoke('tts_speak', " + args +
                "); var t = __calls[0]; t.slice(t.indexOf(',\"args\":') + 8, -1)");
  }

  JSCContext* context_ = nullptr;
};

TEST_F(PageApi, LoneSurrogatesInKeysAndValuesBecomeReplacementCharacters) {
  struct Case {
    const char* args;
    std::string sent;  // the call's arguments as the bridge gets them; `\uFFFD` stands for U+FFFD
  };
  const Case cases[] = {
      {"{text: 'keyed', '\\ud800': 1}", R"({"text":"keyed","\uFFFD":1})"},
      {"{list: [{'k\\udc00': 'v'}]}", R"({"list":[{"k\uFFFD":"v"}]})"},
      {"{'\\ud83d': 'x\\ude00y'}", R"({"\uFFFD":"x\uFFFDy"})"},
      // A key the replacer copies keeps its place, and its value is repaired as well.
      {"{b: 1, 1: 2, '\\udfff': 'z\\ud800', c: {'\\ud800': [3]}}",
       R"({"1":2,"b":1,"\uFFFD":"z\uFFFD","c":{"\uFFFD":[3]}})"},
      // `__proto__` is a key like any other in the copy.
      {"JSON.parse('{\"__proto__\":1,\"\\\\ud800\":2}')", R"({"__proto__":1,"\uFFFD":2})"},
      // Replacers see what toJSON gives.
      {"{d: {toJSON: function () { return {'\\ud800': 1}; }}}", R"({"d":{"\uFFFD":1}})"},
      // Well-formed text, and a written escape, are sent as they are.
      {"{'\\ud83d\\ude00': 1}", "{\"\U0001F600\":1}"},
      {"{'\\\\ud800': '\\\\udc00'}", R"({"\\ud800":"\\udc00"})"},
  };
  for (auto c : cases) {
    for (auto at = c.sent.find("\\uFFFD"); at != std::string::npos; at = c.sent.find("\\uFFFD"))
      c.sent.replace(at, 6, "\uFFFD");
    EXPECT_EQ(sent_args(c.args), c.sent) << c.args;
  }
}

}  // namespace
}  // namespace tovek::test
