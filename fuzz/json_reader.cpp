// The strict JSON reader: it accepts a text only when a general JSON parser does too, accepts
// every such text that is within its depth and has no byte-order mark and no NUL byte (the
// general parser stops at a NUL), reads the same value, and reports only keys of the top-level
// object.
#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "shared-signin/src/json_reader.hpp"

using namespace tovek;
using nlohmann::json;

namespace {

std::size_t depth_of(const json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the depth limit: mostly the default, sometimes a small one.
  const std::size_t max_depth = data[0] < 32 ? data[0] % 8 : signin::max_json_depth;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);

  const auto document = signin::read_json_document(text, max_depth);
  const json general = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool not_json_text = text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
  if (document) {
    fuzz::check(!general.is_discarded() && !not_json_text, "what the reader accepts is JSON");
    fuzz::check(document->value == general, "the reader reads the same value");
    fuzz::check(depth_of(document->value) <= max_depth, "the reader keeps to its depth");
    for (const auto& key : document->repeated_top_level_keys) {
      fuzz::check(document->value.is_object() && document->value.contains(key),
                  "a repeated key is a key of the top-level object", key);
      fuzz::check(
          std::count(document->repeated_top_level_keys.begin(), document->repeated_top_level_keys.end(), key) == 1,
          "a repeated key is reported once", key);
    }
    const auto again = signin::read_json_document(document->value.dump(), max_depth);
    fuzz::check(again && again->value == document->value, "a written value reads back the same");
  } else if (!general.is_discarded() && !not_json_text) {
    fuzz::check(depth_of(general) > max_depth, "the reader accepts all JSON within its depth");
  }
  return 0;
}
