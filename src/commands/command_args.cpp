/*
 * Reads one argument at a time from a page command's JSON and gives back either a typed value or
 * the finished failure text. The optional takers go through optional_value, which turns an absent
 * key or null into a null pointer, then check the kind and wrap the result. take_text does its own
 * lookup, because there an absent key and a null must fail with different texts. Nothing is kept
 * between calls, so arguments may be taken in any order.
 */
#include "src/commands/command_args.hpp"

#include "src/util/float_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace tovek::app {

namespace {

// Puts the fixed frame around a reason. Key `rate` of `tts_speak` gives "invalid args `rate` for
// command `tts_speak`: " followed by the reason, which must therefore read well after a colon.
std::string failure(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// Number 5 where a text is wanted gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// Grapheme extenders are tested first because combining marks belong to categories that the switch
// lets through. The plain space must leave before the switch, since it is itself a space
// separator; a no-break space (U+00A0) is still escaped.
bool needs_unicode_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  if (c == ' ') return false;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: return true;
    default: return false;
  }
}

// A text in double quotes, escaped so that invisible characters show as \u{…}.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with 32-bit signed offsets, so a longer text is described only up to INT32_MAX
  // bytes.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves `i` past the character, even when the bytes are broken, so the loop always
    // advances; `start` keeps the first byte for the copy below.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Only documents built in code can hold broken text; show it as the replacement character.
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (needs_unicode_escape(c)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

// The value under `key`, or null when the arguments are not an object or lack the key.
const nlohmann::json* find_key(const nlohmann::json& args, std::string_view key) {
  // Arguments that are an array or a bare value act as if the key were absent: take_text reports a
  // missing key, and the optional takers give none.
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// Looks an optional argument up: none for an absent key or null.
std::expected<const nlohmann::json*, ArgError> optional_value(const CommandArgs& args, std::string_view command,
                                                              std::string_view key) {
  // A bytes payload is an error even for an optional argument. A successful null pointer means
  // "not given", so callers must test the expected first and the pointer second.
  if (!args.json) return std::unexpected(failure(command, key, bytes_payload(command, key)));
  const auto* value = find_key(*args.json, key);
  if (!value || value->is_null() || value->is_discarded()) return nullptr;
  return value;
}

// The nearest value of the float width, as the hardware rounds; beyond the largest finite one
// (where a plain conversion is undefined) that is the largest finite value or infinity.
template <typename Float>
Float narrow_float(double value) {
  constexpr double largest = std::numeric_limits<Float>::max();
  // NaN needs its own test: it fails every comparison, and would otherwise come out below as
  // infinity.
  if (std::isnan(value) || std::fabs(value) <= largest) return static_cast<Float>(value);
  // Half a unit in the last place above the largest value still rounds down to it.
  const double halfway =
      largest + std::ldexp(1.0, std::numeric_limits<Float>::max_exponent - std::numeric_limits<Float>::digits - 1);
  // For float the largest value is 2^128 - 2^104 and `halfway` is 2^128 - 2^103. A double just
  // above the largest value becomes that value, while 1e39 becomes infinity. The strict `<` sends
  // an exact tie to infinity, as round-half-to-even does.
  const Float magnitude =
      std::fabs(value) < halfway ? std::numeric_limits<Float>::max() : std::numeric_limits<Float>::infinity();
  return value < 0 ? -magnitude : magnitude;
}

// `name` is only the type named in the failure text; `Float` decides the rounding.
template <typename Float>
std::expected<std::optional<Float>, ArgError> take_optional_float(const CommandArgs& args,
                                                                  std::string_view command, std::string_view key,
                                                                  std::string_view name) {
  const auto value = optional_value(args, command, key);
  if (!value) return std::unexpected(value.error());
  const nlohmann::json* v = *value;
  if (!v) return std::optional<Float>();
  // Each kind converts straight to the wanted width, so integers are rounded only once.
  switch (v->type()) {
    // For 2^60 + 2^36 + 1, a detour through double would drop the 1, leave an exact tie and give
    // the float 2^60; the direct conversion gives 2^60 + 2^37.
    case nlohmann::json::value_t::number_unsigned:
      return std::optional<Float>(static_cast<Float>(v->get<std::uint64_t>()));
    case nlohmann::json::value_t::number_integer:
      return std::optional<Float>(static_cast<Float>(v->get<std::int64_t>()));
    case nlohmann::json::value_t::number_float: return std::optional<Float>(narrow_float<Float>(v->get<double>()));
    default: return std::unexpected(failure(command, key, invalid_type(*v, name)));
  }
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed integers are read separately so that values above INT64_MAX keep their
    // digits and negative ones their sign.
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_float: return "floating point `" + shortest_float_text(value.get<double>()) + "`";
    case Type::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
  }
  // Reached only by a kind outside the enumeration, as every enumerator returns above.
  return "null";
}

std::expected<std::string, ArgError> take_text(const CommandArgs& args, std::string_view command,
                                               std::string_view key) {
  if (!args.json) return std::unexpected(failure(command, key, bytes_payload(command, key)));
  const auto* value = find_key(*args.json, key);
  if (!value) {
    return std::unexpected(
        failure(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  // A null value ends here, as "invalid type: null, expected a string", not as a missing key.
  if (!value->is_string()) return std::unexpected(failure(command, key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

// Three outcomes: an error for a wrong kind or a bytes payload, an empty optional for absent or
// null, and the text otherwise. An empty string counts as given.
std::expected<std::optional<std::string>, ArgError> take_optional_text(const CommandArgs& args,
                                                                       std::string_view command,
                                                                       std::string_view key) {
  const auto value = optional_value(args, command, key);
  if (!value) return std::unexpected(value.error());
  const nlohmann::json* v = *value;
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(failure(command, key, invalid_type(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<std::optional<std::uint64_t>, ArgError> take_optional_u64(const CommandArgs& args,
                                                                        std::string_view command,
                                                                        std::string_view key) {
  const auto value = optional_value(args, command, key);
  if (!value) return std::unexpected(value.error());
  const nlohmann::json* v = *value;
  if (!v) return std::optional<std::uint64_t>();
  // This test must precede is_number_integer, which is also true for unsigned numbers; read as
  // signed, 18446744073709551615 would turn into -1 and be refused.
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    // Documents built in code may hold a non-negative value as a signed integer.
    const auto signed_value = v->get<std::int64_t>();
    if (signed_value >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(signed_value));
    // A negative integer has the right kind but a wrong value, hence "invalid value: integer `-5`,
    // expected u64" in place of "invalid type".
    return std::unexpected(failure(command, key, "invalid value: " + describe_json_value(*v) + ", expected u64"));
  }
  // Floating-point numbers are refused even when whole, so 5.0 fails where 5 passes.
  return std::unexpected(failure(command, key, invalid_type(*v, "u64")));
}

std::expected<std::optional<float>, ArgError> take_optional_f32(const CommandArgs& args, std::string_view command,
                                                                std::string_view key) {
  return take_optional_float<float>(args, command, key, "f32");
}

std::expected<std::optional<double>, ArgError> take_optional_f64(const CommandArgs& args, std::string_view command,
                                                                 std::string_view key) {
  return take_optional_float<double>(args, command, key, "f64");
}

}  // namespace tovek::app
