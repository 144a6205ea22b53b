// Command arguments: the input is the JSON body of a page-command call (or, when it is not JSON,
// a raw byte body). Every way of taking an argument gives the value or the failure text of the
// documented shape, and accepts exactly the kinds of value it documents.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "src/commands/command_args.hpp"

using namespace tovek;
using nlohmann::json;

namespace {

// Parses the input once and tries the argument accessors with six fixed keys, then with each key
// an object body holds. For every key, take_all finds the value on its own through value_at, works
// out from its JSON type which accessors should succeed, and hands each result to
// check_failure_text. The arguments hold only a pointer to the parsed body, so the body has to
// outlive them.
constexpr std::string_view command = "fuzz_cmd";

// Null means no body, a body that is not an object, or a missing key. A key holding JSON null
// gives a non-null pointer, so callers test for both.
const json* value_at(const json* args, std::string_view key) {
  if (!args || !args->is_object()) return nullptr;
  const auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

template <typename Result>
void check_failure_text(const Result& result, std::string_view key) {
  if (result) return;
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  fuzz::check(result.error().starts_with(prefix), "a failure names the key and the command", result.error());
}

void take_all(const app::CommandArgs& args, std::string_view key) {
  const json* value = value_at(args.json, key);
  // Without a JSON body this is false, so even the optional accessors must fail; a body such as
  // [1] counts as absent, and they must succeed.
  const bool absent = args.json && (!value || value->is_null());

  const auto text = app::take_text(args, command, key);
  check_failure_text(text, key);
  fuzz::check(text.has_value() == (value && value->is_string()), "a required text is a string");

  const auto optional_text = app::take_optional_text(args, command, key);
  check_failure_text(optional_text, key);
  fuzz::check(optional_text.has_value() == (absent || (value && value->is_string())),
              "an optional text is absent, null or a string");

  const auto u64 = app::take_optional_u64(args, command, key);
  check_failure_text(u64, key);
  // The parser stores 5 as unsigned and -0 as a signed zero, so both pass; -1 and 5.0 do not.
  const bool non_negative =
      value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0));
  fuzz::check(u64.has_value() == (absent || non_negative), "a u64 is absent, null or a non-negative integer");
  if (u64 && *u64) fuzz::check(**u64 == value->get<std::uint64_t>(), "a u64 keeps its value");

  const auto f64 = app::take_optional_f64(args, command, key);
  check_failure_text(f64, key);
  fuzz::check(f64.has_value() == (absent || (value && value->is_number())), "an f64 is absent, null or a number");
  if (f64 && *f64 && value->is_number_float())
    fuzz::check(**f64 == value->get<double>() || value->get<double>() != value->get<double>(),
                "an f64 keeps a floating point value");

  const auto f32 = app::take_optional_f32(args, command, key);
  check_failure_text(f32, key);
  // Only acceptance is compared: 1e300 is beyond a float's range, yet it must still be taken.
  fuzz::check(f32.has_value() == f64.has_value(), "f32 and f64 accept the same values");
}

void describe_all(const json& value, int depth) {
  const std::string description = app::describe_json_value(value);
  fuzz::check(!description.empty(), "every value has a description");
  // From the starting depth of 4, values nested up to four containers deep are described, which
  // bounds the recursion.
  if (depth == 0 || !value.is_structured()) return;
  for (const auto& item : value) describe_all(item, depth - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const app::CommandArgs args{body.is_discarded() ? nullptr : &body};
  static constexpr std::array<std::string_view, 6> keys = {"text", "rate", "width", "total", "", "a"};
  for (const auto key : keys) take_all(args, key);
  if (body.is_object()) {
    for (const auto& [key, value] : body.items()) take_all(args, key);
  }
  if (args.json) describe_all(body, 4);
  return 0;
}
