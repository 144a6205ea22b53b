/*
 * Converts between the sign-in record and its JSON text and decides which records count. Writing
 * goes from make_shared_record, which stamps and checks, to shared_record_json, which spells the
 * text out by hand. Reading goes from read_shared_record through parse_shared_record and
 * from_fields, which check shape and types, to is_valid_shared_record, which checks the values.
 * Both directions share that last check, so a record made here is also accepted when read back.
 */
#include "shared-signin/src/shared_record.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/text/ascii.hpp"
#include "shared-signin/src/clock.hpp"
#include "shared-signin/src/json_reader.hpp"

namespace tovek::signin {
namespace {

bool is_token_char(unsigned char c) {
  return text::is_ascii_alnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
         c == '_' || c == '~';
}

bool is_user_id_char(unsigned char c) {
  return text::is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == '-';
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
  // The longest 64-bit value, the most negative one, takes 20 characters, so to_chars cannot run
  // out of room and its error code needs no test.
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), res.ptr);
}

using nlohmann::json;

// Checks the range, not the version in use: 2 is accepted here and refused later by
// is_valid_shared_record, while 256, -1 and a floating-point number give none.
std::optional<std::uint8_t> as_version(const json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<json::number_unsigned_t>();
    if (n <= 255) return static_cast<std::uint8_t>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<json::number_integer_t>();
    if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_int64(const json& v) {
  // The unsigned case must come first because is_number_integer is true for unsigned values too.
  // 9223372036854775807 fits; one more is refused instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    const auto n = v.get<json::number_unsigned_t>();
    if (n <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
  } else if (v.is_number_integer()) {
    return v.get<json::number_integer_t>();
  }
  return std::nullopt;
}

std::optional<std::string> as_string(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<SharedRecord> from_fields(const json& v, const json& user_id, const json& refresh_token,
                                        const json* updated_at) {
  SharedRecord r;
  const auto version = as_version(v);
  auto uid = as_string(user_id);
  auto token = as_string(refresh_token);
  if (!version || !uid || !token) return std::nullopt;
  r.v = *version;
  r.user_id = std::move(*uid);
  r.refresh_token = std::move(*token);
  // A missing updated_at leaves the default 0, but one that is present with a wrong type, null
  // included, rejects the whole record.
  if (updated_at) {
    const auto at = as_int64(*updated_at);
    if (!at) return std::nullopt;
    r.updated_at = *at;
  }
  return r;
}

}  // namespace

bool has_bad_token_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return !is_token_char(static_cast<unsigned char>(c)); });
}

bool has_bad_user_id_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return !is_user_id_char(static_cast<unsigned char>(c)); });
}

// Lengths are inclusive and in bytes: 1 to 64 for the user id, 16 to 4096 for the token.
// updated_at is not looked at, so no time value makes a record invalid.
bool is_valid_shared_record(const SharedRecord& r) {
  return r.v == shared_record_version && !r.user_id.empty() && r.user_id.size() <= max_user_id_bytes &&
         !has_bad_user_id_char(r.user_id) && r.refresh_token.size() >= min_refresh_token_bytes &&
         r.refresh_token.size() <= max_refresh_token_bytes && !has_bad_token_char(r.refresh_token);
}

std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token) {
  SharedRecord r{shared_record_version, std::string(user_id), std::string(refresh_token), now_ms()};
  if (!is_valid_shared_record(r)) return std::nullopt;
  return r;
}

// Field order, spacing and escapes are fixed by this code and not left to the JSON library, since
// the text has to match byte for byte.
std::string shared_record_json(const SharedRecord& r) {
  std::string out;
  out.reserve(128);
  out += "{\"v\":";
  append_integer(out, r.v);
  out += ",\"user_id\":";
  append_json_string(out, r.user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, r.refresh_token);
  out += ",\"updated_at\":";
  append_integer(out, r.updated_at);
  out.push_back('}');
  return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return std::nullopt;
  const json& value = doc->value;
  if (value.is_object()) {
    static constexpr std::array<std::string_view, 4> known = {"v", "user_id", "refresh_token", "updated_at"};
    // A JSON object keeps one value per key, so a repeated known field would leave it open which
    // value was meant; such a text is refused. Repeated or single unknown keys are ignored.
    for (const auto& key : doc->repeated_top_level_keys) {
      if (std::find(known.begin(), known.end(), key) != known.end()) return std::nullopt;
    }
    const auto v = value.find("v");
    const auto uid = value.find("user_id");
    const auto token = value.find("refresh_token");
    const auto at = value.find("updated_at");
    if (v == value.end() || uid == value.end() || token == value.end()) return std::nullopt;
    return from_fields(*v, *uid, *token, at == value.end() ? nullptr : &*at);
  }
  if (value.is_array()) {
    // The array form goes by position: version, user id, refresh token and, as an optional fourth
    // element, updated_at. Two or five elements give none.
    if (value.size() < 3 || value.size() > 4) return std::nullopt;
    return from_fields(value[0], value[1], value[2], value.size() == 4 ? &value[3] : nullptr);
  }
  return std::nullopt;
}

std::optional<SharedRecord> read_shared_record(std::string_view text) {
  auto record = parse_shared_record(text);
  if (!record || !is_valid_shared_record(*record)) return std::nullopt;
  return record;
}

}  // namespace tovek::signin
