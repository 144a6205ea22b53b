// Reading JSON that a page supplied. Nesting is bounded, so that nothing the shell does with the
// value later (copying, writing it out, freeing it) can run out of stack however deep a page nests;
// so is the count of values, so that no text of the size the bridge admits builds a large tree.
#pragma once
#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovek::shell {

// Deeper than any call a real page makes (the page API's own envelope takes two levels), far
// below what recursion over a value can afford.
inline constexpr std::size_t max_page_json_depth = 128;

// Arrays, objects, strings, numbers, booleans, nulls and object keys together. Above the largest
// real call (a megabyte of small objects holds about 215 000), and few enough that the costliest
// tree a text can build (many small objects, or one object of many keys) stays within some 30 MB
// and is read in well under 100 ms.
inline constexpr std::size_t max_page_json_values = 262144;

struct PageJsonLimits {
  std::size_t max_depth = max_page_json_depth;
  std::size_t max_values = max_page_json_values;
};

enum class PageJsonError { malformed, too_deep, too_many_values };

// One JSON value nesting at most `max_depth` arrays and objects, of at most `max_values` values.
std::expected<nlohmann::json, PageJsonError> read_page_json(std::string_view text, PageJsonLimits limits = {});

}  // namespace tovek::shell
