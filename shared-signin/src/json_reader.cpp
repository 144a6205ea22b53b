#include "shared-signin/src/json_reader.hpp"

#include <cstdint>
#include <exception>
#include <unordered_set>
#include <utility>

namespace tovek::signin {
namespace {

using nlohmann::json;

// Builds the document from the parser's events; any event it refuses ends the parse.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)); }
  bool string(json::string_t& v) { return add(json(std::move(v))); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    // A set, not a walk of the list: a text of many repeated members must not cost quadratic time.
    if (stack_.size() == 1 && stack_.back()->contains(k) && reported_.insert(k).second) {
      repeated_.push_back(k);
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  JsonDocument take() { return {std::move(root_), std::move(repeated_)}; }

 private:
  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool add(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    if (stack_.size() >= max_depth_) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::vector<std::string> repeated_;
  std::unordered_set<std::string> reported_;
};

}  // namespace

std::optional<JsonDocument> read_json_document(std::string_view text, std::size_t max_depth) {
  // The parser would skip a byte-order mark; JSON text allows none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser takes a NUL byte for the end of its input, so "VALUE\0junk" would read as VALUE.
  // No raw control character may stand in a JSON text, so one that holds a NUL is refused whole.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    DocumentBuilder builder(max_depth);
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
    return builder.take();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tovek::signin
