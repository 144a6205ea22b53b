// The sign-in record that all of the platform's desktop shells share, its validity rules and its
// JSON text in both directions. The text is a shared format: it must stay byte for byte the same.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;  // ms since the Unix epoch; informational only

  bool operator==(const SharedRecord&) const = default;
};

inline constexpr std::uint8_t shared_record_version = 1;
inline constexpr std::size_t max_user_id_bytes = 64;
inline constexpr std::size_t min_refresh_token_bytes = 16;
inline constexpr std::size_t max_refresh_token_bytes = 4096;

// True when any byte lies outside A-Z a-z 0-9 + - . / = _ ~.
bool has_bad_token_char(std::string_view text);
// True when any byte lies outside A-Z a-z 0-9 _ -.
bool has_bad_user_id_char(std::string_view text);
// The rules every shell applies both when it makes a record and when it reads one.
bool is_valid_shared_record(const SharedRecord& record);

// A record for the two values stamped with the current time, or none when they break the rules.
std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token);

// The compact JSON object {"v":..,"user_id":..,"refresh_token":..,"updated_at":..}.
std::string shared_record_json(const SharedRecord& record);

// Reads a stored text into the four fields (object or array form); none when it does not parse.
// The validity rules are not applied here.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

// parse_shared_record followed by the validity rules: what a stored text means to every shell.
std::optional<SharedRecord> read_shared_record(std::string_view text);

}  // namespace tovek::signin
