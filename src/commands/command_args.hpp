// Taking a page command's arguments by key, with the failure texts the page receives.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::app {

// The arguments of one page-command call.
struct CommandArgs {
  const nlohmann::json* json;  // null when the call carried a raw byte body
};

// Each failure is the whole text the page receives:
// "invalid args `KEY` for command `CMD`: REASON".
using ArgError = std::string;

// A required text. An absent key, null, or any non-string fails.
std::expected<std::string, ArgError> take_text(const CommandArgs& args, std::string_view command,
                                               std::string_view key);

// Optional arguments: an absent key or null gives none.
std::expected<std::optional<std::string>, ArgError> take_optional_text(const CommandArgs& args,
                                                                       std::string_view command,
                                                                       std::string_view key);
// A non-negative JSON integer.
std::expected<std::optional<std::uint64_t>, ArgError> take_optional_u64(const CommandArgs& args,
                                                                        std::string_view command,
                                                                        std::string_view key);
// Any JSON number, rounded to the nearest float.
std::expected<std::optional<float>, ArgError> take_optional_f32(const CommandArgs& args, std::string_view command,
                                                                std::string_view key);
// Any JSON number, rounded to the nearest double.
std::expected<std::optional<double>, ArgError> take_optional_f64(const CommandArgs& args, std::string_view command,
                                                                 std::string_view key);

// How a failure text names a value that was found, e.g. "integer `5`", "string \"x\"", "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tovek::app
