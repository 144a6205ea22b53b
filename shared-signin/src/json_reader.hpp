// A strict reader for one JSON value: surrounding JSON white space only, no byte-order mark, no
// comments, nesting bounded, and the keys that the top-level object repeats reported.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovek::signin {

inline constexpr std::size_t max_json_depth = 128;

struct JsonDocument {
  nlohmann::json value;
  // Keys that occur more than once in the top-level object (the last occurrence is in `value`).
  std::vector<std::string> repeated_top_level_keys;
};

// Parses `text` as exactly one JSON value nesting at most `max_depth` arrays and objects deep;
// none when it is anything else.
std::optional<JsonDocument> read_json_document(std::string_view text, std::size_t max_depth = max_json_depth);

}  // namespace tovek::signin
