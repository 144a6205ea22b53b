// The reader of page-supplied JSON (every page-command call text): it accepts a text exactly when
// a general JSON parser does, the text nests no deeper than the limit and holds no more values
// and keys than the other, reads the same value, and refuses a JSON text beyond a limit.
#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "platform/shell/page_json.hpp"

using namespace tovek;
using nlohmann::json;

namespace {

// The deepest nesting of arrays and objects in a text that a general parser accepted; counted on
// the text, not the value, so that the check itself cannot recurse.
std::size_t depth_of_text(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The values and keys a general parser meets in a text it accepts, repeated keys included.
std::size_t count_of_text(std::string_view text) {
  using event = json::parse_event_t;
  std::size_t count = 0;
  json::parser_callback_t counter = [&](int, event e, json&) {
    count += e == event::object_start || e == event::array_start || e == event::key || e == event::value;
    return true;
  };
  (void)json::parse(text, counter, /*allow_exceptions=*/false);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the limits: mostly the shell's own, sometimes a small one of either.
  shell::PageJsonLimits limits;
  if (data[0] < 32) limits.max_depth = data[0] % 8;
  if (data[0] >= 32 && data[0] < 64) limits.max_values = data[0] % 16;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);

  const auto read = shell::read_page_json(text, limits);
  const json general = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (general.is_discarded()) {
    // Malformed, or too deep before the fault is reached.
    fuzz::check(!read.has_value(), "what is not JSON is refused", text);
    return 0;
  }
  // Both parsers end the text at a NUL byte (the bridge's text is a C string anyway).
  const bool deep = depth_of_text(text.substr(0, text.find('\0'))) > limits.max_depth;
  const bool many = count_of_text(text) > limits.max_values;
  if (!deep && !many) {
    fuzz::check(read.has_value(), "JSON within the limits is read", text);
    fuzz::check(*read == general, "the reader reads the same value", text);
  } else if (!many) {
    fuzz::check(!read && read.error() == shell::PageJsonError::too_deep, "JSON beyond the depth limit is too deep",
                text);
  } else if (!deep) {
    fuzz::check(!read && read.error() == shell::PageJsonError::too_many_values,
                "JSON beyond the count limit holds too many values", text);
  } else {
    fuzz::check(!read && read.error() != shell::PageJsonError::malformed, "JSON beyond both limits is refused",
                text);
  }
  return 0;
}
