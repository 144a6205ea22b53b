/*
 * Parses JSON text in one pass, sending the parser's events through a builder that checks the
 * limits before each value reaches the tree. A handler that returns false ends the parse at once,
 * so nothing after the refused value is built. The builder keeps the reason for its refusal, which
 * becomes the caller's error; a stop with no recorded reason is reported as malformed.
 */
#include "platform/shell/page_json.hpp"

#include <exception>
#include <optional>

namespace tovek::shell {

namespace {

using nlohmann::json;

// The library's own value builder, refusing to open a container beyond the depth limit or to
// build more values and keys than the count limit.
class BoundedBuilder {
 public:
  BoundedBuilder(json& out, PageJsonLimits limits) : dom_(out, false), limits_(limits) {}

  bool null() { return count() && dom_.null(); }
  bool boolean(bool v) { return count() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return count() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return count() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return count() && dom_.number_float(v, s); }
  bool string(json::string_t& v) { return count() && dom_.string(v); }
  bool binary(json::binary_t&) { return false; }
  bool key(json::string_t& k) { return count() && dom_.key(k); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() {
    // Gives the level back, so that depth_ holds only the containers open now: [[],[]] reaches 2,
    // not 3.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  std::optional<PageJsonError> refused() const { return refused_; }

 private:
  // A key uses up the count as a value does: {"a":1} takes 3, so a limit of 2 refuses it at the
  // number.
  bool count() {
    if (++values_ <= limits_.max_values) return true;
    refused_ = PageJsonError::too_many_values;
    return false;
  }
  bool open() {
    // Counted before the depth is checked, so a container that breaks both limits is reported as
    // too_many_values.
    if (!count()) return false;
    if (++depth_ <= limits_.max_depth) return true;
    refused_ = PageJsonError::too_deep;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  PageJsonLimits limits_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  std::optional<PageJsonError> refused_;
};

}  // namespace

std::expected<nlohmann::json, PageJsonError> read_page_json(std::string_view text, PageJsonLimits limits) {
  json out;
  try {
    BoundedBuilder builder(out, limits);
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true))
      return std::unexpected(builder.refused().value_or(PageJsonError::malformed));
  } catch (const std::exception&) {
    return std::unexpected(PageJsonError::malformed);
  }
  return out;
}

}  // namespace tovek::shell
