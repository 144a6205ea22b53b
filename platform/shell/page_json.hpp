// Reading JSON that a page supplied. Nesting is bounded, so that nothing the shell does with the
// value later (copying, writing it out, freeing it) can run out of stack however deep a page nests.
#pragma once
#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovek::shell {

// Deeper than any call a real page makes (the page API's own envelope takes two levels), far
// below what recursion over a value can afford.
inline constexpr std::size_t max_page_json_depth = 128;

enum class PageJsonError { malformed, too_deep };

// One JSON value nesting at most `max_depth` arrays and objects.
std::expected<nlohmann::json, PageJsonError> read_page_json(std::string_view text,
                                                            std::size_t max_depth = max_page_json_depth);

}  // namespace tovek::shell
