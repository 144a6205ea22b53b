#include "src/commands/command_args.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace tovek::app {
namespace {

enum class Kind { Text, OptText, OptU64, OptF32, OptF64 };

struct None {
  bool operator==(const None&) const = default;
};
using Value = std::variant<None, std::string, std::uint64_t, float, double>;

struct Failure {
  std::string text;
};
using Outcome = std::variant<Value, Failure>;

std::string show(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, None>)
          return "none";
        else if constexpr (std::is_same_v<T, std::string>)
          return "text " + testing::PrintToString(v);
        else if constexpr (std::is_same_v<T, std::uint64_t>)
          return "u64 " + std::to_string(v);
        else if constexpr (std::is_same_v<T, float>)
          return "f32 " + testing::PrintToString(v);
        else
          return "f64 " + testing::PrintToString(v);
      },
      value);
}

std::string show(const Outcome& outcome) {
  if (const auto* failure = std::get_if<Failure>(&outcome)) return "failure " + failure->text;
  return show(std::get<Value>(outcome));
}

template <typename T>
Outcome outcome_of(const std::expected<T, std::string>& result) {
  if (!result) return Failure{result.error()};
  if constexpr (std::is_same_v<T, std::string>) {
    return Value(*result);
  } else {
    if (!*result) return Value(None{});
    return Value(**result);
  }
}

Outcome take(Kind kind, const CommandArgs& args, std::string_view command, std::string_view key) {
  switch (kind) {
    case Kind::Text: return outcome_of(take_text(args, command, key));
    case Kind::OptText: return outcome_of(take_optional_text(args, command, key));
    case Kind::OptU64: return outcome_of(take_optional_u64(args, command, key));
    case Kind::OptF32: return outcome_of(take_optional_f32(args, command, key));
    case Kind::OptF64: return outcome_of(take_optional_f64(args, command, key));
  }
  return Failure{"unknown kind"};
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.index() != b.index()) return false;
  if (const auto* fa = std::get_if<Failure>(&a)) return fa->text == std::get<Failure>(b).text;
  const auto& va = std::get<Value>(a);
  const auto& vb = std::get<Value>(b);
  if (va.index() != vb.index()) return false;
  // Compare floats by bits, so that the exact rounding is checked and infinities compare.
  if (const auto* f = std::get_if<float>(&va))
    return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(vb));
  if (const auto* d = std::get_if<double>(&va))
    return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(vb));
  return va == vb;
}

Failure fails(std::string_view command, std::string_view key, std::string_view reason) {
  return Failure{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(reason)};
}

constexpr const char* bytes = nullptr;  // the call carried a raw byte body
constexpr float inf_f = std::numeric_limits<float>::infinity();

struct ArgCase {
  const char* json;  // null: a raw byte body
  Kind kind;
  const char* command;
  const char* key;
  Outcome expected;
};

TEST(CommandArgs, KeysValuesAndKinds) {
  const std::string bytes_reason_text =
      "command tts_speak expected a value for key text but the IPC call used a bytes payload";
  const std::vector<ArgCase> cases = {
      // A byte body fails every keyed argument, optional ones included.
      {bytes, Kind::Text, "tts_speak", "text", fails("tts_speak", "text", bytes_reason_text)},
      {bytes, Kind::OptText, "tts_speak", "lang",
       fails("tts_speak", "lang",
             "command tts_speak expected a value for key lang but the IPC call used a bytes payload")},
      {bytes, Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total",
             "command tovek_update_begin expected a value for key total but the IPC call used a bytes payload")},
      {bytes, Kind::OptF64, "tovek_window_ctl", "width",
       fails("tovek_window_ctl", "width",
             "command tovek_window_ctl expected a value for key width but the IPC call used a bytes payload")},
      // Missing keys.
      {"{}", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "command tts_speak missing required key text")},
      {R"({"TEXT":"hi"})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "command tts_speak missing required key text")},
      {"{}", Kind::OptText, "tts_speak", "lang", Value(None{})},
      {"{}", Kind::OptU64, "tovek_update_begin", "total", Value(None{})},
      {"{}", Kind::OptF32, "tts_speak", "rate", Value(None{})},
      {"{}", Kind::OptF64, "tovek_window_ctl", "height", Value(None{})},
      // Arguments that are not an object have no keys.
      {R"(["hello"])", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "command tts_speak missing required key text")},
      {R"("text")", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "command tts_speak missing required key text")},
      {"null", Kind::Text, "tovek_open_app_window", "url",
       fails("tovek_open_app_window", "url", "command tovek_open_app_window missing required key url")},
      {"5", Kind::OptF32, "tts_speak", "rate", Value(None{})},
      {R"([{"lang":"fa"}])", Kind::OptText, "tts_speak", "lang", Value(None{})},
      // Null.
      {R"({"text":null})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: null, expected a string")},
      {R"({"text":"hi","lang":null,"rate":null})", Kind::Text, "tts_speak", "text", Value(std::string("hi"))},
      {R"({"text":"hi","lang":null,"rate":null})", Kind::OptText, "tts_speak", "lang", Value(None{})},
      {R"({"text":"hi","lang":null,"rate":null})", Kind::OptF32, "tts_speak", "rate", Value(None{})},
      {R"({"total":null})", Kind::OptU64, "tovek_update_begin", "total", Value(None{})},
      // Texts.
      {R"({"text":"hi","extra":1,"more":[1,2],"rate":"ignored"})", Kind::Text, "tts_speak", "text",
       Value(std::string("hi"))},
      {R"({"text":""})", Kind::Text, "tts_speak", "text", Value(std::string())},
      {R"({"lang":"fa-IR"})", Kind::OptText, "tts_speak", "lang", Value(std::string("fa-IR"))},
      {R"({"text":"\u062e\u0648\nx"})", Kind::Text, "tts_speak", "text", Value(std::string("\u062E\u0648\nx"))},
      {R"({"text":5})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: integer `5`, expected a string")},
      {R"({"text":-3})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: integer `-3`, expected a string")},
      {R"({"text":1.5})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: floating point `1.5`, expected a string")},
      {R"({"text":true})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: boolean `true`, expected a string")},
      {R"({"text":["a"]})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: sequence, expected a string")},
      {R"({"text":{"a":1}})", Kind::Text, "tts_speak", "text",
       fails("tts_speak", "text", "invalid type: map, expected a string")},
      {R"({"lang":5})", Kind::OptText, "tts_speak", "lang",
       fails("tts_speak", "lang", "invalid type: integer `5`, expected a string")},
      {R"({"lang":false})", Kind::OptText, "tts_speak", "lang",
       fails("tts_speak", "lang", "invalid type: boolean `false`, expected a string")},
      // Unsigned 64-bit integers.
      {R"({"total":0})", Kind::OptU64, "tovek_update_begin", "total", Value(std::uint64_t{0})},
      {R"({"total":18446744073709551615})", Kind::OptU64, "tovek_update_begin", "total",
       Value(std::numeric_limits<std::uint64_t>::max())},
      {R"({"total":-1})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid value: integer `-1`, expected u64")},
      {R"({"total":1.5})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: floating point `1.5`, expected u64")},
      {R"({"total":2.0})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: floating point `2.0`, expected u64")},
      {R"({"total":1e2})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: floating point `100.0`, expected u64")},
      {R"({"total":1e300})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: floating point `1e300`, expected u64")},
      {R"({"total":18446744073709551616})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: floating point `1.8446744073709552e19`, expected u64")},
      {R"({"total":"12"})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: string \"12\", expected u64")},
      {R"({"total":"a\"b\\c\n\t\u00e9\u200b\u0000"})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total",
             "invalid type: string \"a\\\"b\\\\c\\n\\t\u00E9\\u{200b}\\0\", expected u64")},
      {R"({"total":[]})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: sequence, expected u64")},
      {R"({"total":true})", Kind::OptU64, "tovek_update_begin", "total",
       fails("tovek_update_begin", "total", "invalid type: boolean `true`, expected u64")},
      // 32-bit floats: any number, rounded once to the nearest float.
      {R"({"rate":1.1})", Kind::OptF32, "tts_speak", "rate", Value(1.1f)},
      {R"({"rate":2})", Kind::OptF32, "tts_speak", "rate", Value(2.0f)},
      {R"({"rate":-2})", Kind::OptF32, "tts_speak", "rate", Value(-2.0f)},
      {R"({"rate":16777217})", Kind::OptF32, "tts_speak", "rate", Value(16777216.0f)},
      {R"({"rate":1.005})", Kind::OptF32, "tts_speak", "rate", Value(1.005f)},
      {R"({"rate":1e300})", Kind::OptF32, "tts_speak", "rate", Value(inf_f)},
      {R"({"rate":-1e300})", Kind::OptF32, "tts_speak", "rate", Value(-inf_f)},
      // Beyond the largest float, but nearer to it than to the next power of two: the largest.
      {R"({"rate":3.4028235e38})", Kind::OptF32, "tts_speak", "rate", Value(std::numeric_limits<float>::max())},
      {R"({"rate":-3.40282356e38})", Kind::OptF32, "tts_speak", "rate", Value(-std::numeric_limits<float>::max())},
      {R"({"rate":3.4028236e38})", Kind::OptF32, "tts_speak", "rate", Value(inf_f)},
      {R"({"rate":"x"})", Kind::OptF32, "tts_speak", "rate",
       fails("tts_speak", "rate", "invalid type: string \"x\", expected f32")},
      {R"({"rate":{}})", Kind::OptF32, "tts_speak", "rate",
       fails("tts_speak", "rate", "invalid type: map, expected f32")},
      // 64-bit floats.
      {R"({"width":640.5})", Kind::OptF64, "tovek_window_ctl", "width", Value(640.5)},
      {R"({"width":-5})", Kind::OptF64, "tovek_window_ctl", "width", Value(-5.0)},
      {R"({"width":9007199254740993})", Kind::OptF64, "tovek_window_ctl", "width", Value(9007199254740992.0)},
      {R"({"width":0.1})", Kind::OptF64, "tovek_window_ctl", "width", Value(0.1)},
      {R"({"width":1e300})", Kind::OptF64, "tovek_window_ctl", "width", Value(1e300)},
      {R"({"width":"800"})", Kind::OptF64, "tovek_window_ctl", "width",
       fails("tovek_window_ctl", "width", "invalid type: string \"800\", expected f64")},
      {R"({"height":false})", Kind::OptF64, "tovek_window_ctl", "height",
       fails("tovek_window_ctl", "height", "invalid type: boolean `false`, expected f64")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json ? c.json : "<bytes>") + " key " + c.key);
    std::optional<nlohmann::json> parsed;
    if (c.json) parsed = nlohmann::json::parse(c.json);
    const CommandArgs args{parsed ? &*parsed : nullptr};
    const auto got = take(c.kind, args, c.command, c.key);
    EXPECT_TRUE(same(got, c.expected)) << "got " << show(got) << "\nwant " << show(c.expected);
  }
}

// Arguments built in code may hold a non-negative number as a signed integer.
TEST(CommandArgs, SignedNonNegativeIntegerIsAnUnsignedValue) {
  const nlohmann::json built = {{"total", 5}, {"debt", -5}};
  const CommandArgs args{&built};
  const auto total = take_optional_u64(args, "tovek_update_begin", "total");
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(*total, std::optional<std::uint64_t>(5));
  EXPECT_EQ(take_optional_u64(args, "tovek_update_begin", "debt").error(),
            "invalid args `debt` for command `tovek_update_begin`: invalid value: integer `-5`, expected u64");
}

TEST(CommandArgs, DescribesValues) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {nlohmann::json::parse("7"), "integer `7`"},
      {nlohmann::json::parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {nlohmann::json::parse("0.5"), "floating point `0.5`"},
      {nlohmann::json::parse("-0.0"), "floating point `-0.0`"},
      {"\u2028", "string \"\\u{2028}\""},
      {"\u0301a", "string \"\\u{301}a\""},
      {"\xEF\xBF\xBEz", "string \"\\u{fffe}z\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(describe_json_value(value), expected);
  }
}

}  // namespace
}  // namespace tovek::app
