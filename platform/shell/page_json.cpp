#include "platform/shell/page_json.hpp"

#include <exception>

namespace tovek::shell {

namespace {

using nlohmann::json;

// The library's own value builder, refusing to open a container beyond the depth limit.
class BoundedBuilder {
 public:
  BoundedBuilder(json& out, std::size_t max_depth) : dom_(out, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t&) { return false; }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  bool too_deep() const { return too_deep_; }

 private:
  bool open() {
    too_deep_ = ++depth_ > max_depth_;
    return !too_deep_;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

std::expected<nlohmann::json, PageJsonError> read_page_json(std::string_view text, std::size_t max_depth) {
  json out;
  try {
    BoundedBuilder builder(out, max_depth);
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true))
      return std::unexpected(builder.too_deep() ? PageJsonError::too_deep : PageJsonError::malformed);
  } catch (const std::exception&) {
    return std::unexpected(PageJsonError::malformed);
  }
  return out;
}

}  // namespace tovek::shell
