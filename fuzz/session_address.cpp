// The hand-off address: the ticket is the text before the first line break, the page address
// after it. Percent-encoding leaves only unreserved bytes and upper-case escapes and decodes back
// to the text; the same-origin path begins with exactly one '/' and is the address's own tail;
// the whole address parses as a URL with the two encoded values as its query.
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/text/unicode_text.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/src/url/session_address.hpp"

using namespace tovek;

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int upper_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void check_encoding(std::string_view text) {
  const std::string encoded = signin::percent_encode(text);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      fuzz::check(is_unreserved(encoded[i]), "only unreserved bytes stay as they are", encoded);
      decoded.push_back(encoded[i]);
      continue;
    }
    fuzz::check(i + 2 < encoded.size(), "an escape has two digits", encoded);
    const int high = upper_hex(encoded[i + 1]);
    const int low = upper_hex(encoded[i + 2]);
    fuzz::check(high >= 0 && low >= 0, "an escape has two upper-case hexadecimal digits", encoded);
    const char byte = static_cast<char>(high << 4 | low);
    fuzz::check(!is_unreserved(byte), "unreserved bytes are never escaped", encoded);
    decoded.push_back(byte);
    i += 2;
  }
  fuzz::check(decoded == text, "percent-encoding decodes back to the text", encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [ticket, address] = fuzz::split_at(fuzz::as_text(data, size), '\n');
  check_encoding(ticket);
  check_encoding(address);

  const std::string path = signin::same_origin_path(address);
  fuzz::check(path.starts_with('/') && !path.starts_with("//"), "the path begins with exactly one '/'", path);
  const std::string_view trimmed = text::trim_unicode_white_space(address);
  const bool own_tail =
      trimmed.ends_with(path) || trimmed.ends_with(std::string_view(path).substr(1)) || path == "/";
  fuzz::check(own_tail, "the path is the address's own tail", path);

  const std::string next = path;
  const std::string whole = signin::session_address(ticket, next);
  const auto parsed = url::parse(whole);
  fuzz::check(parsed.has_value(), "the hand-off address is a URL", whole);
  fuzz::check(parsed->href() == whole, "the hand-off address is already in its serialised form", whole);
  fuzz::check(
      parsed->query == "ticket=" + signin::percent_encode(ticket) + "&next=" + signin::percent_encode(next),
      "the query carries the two encoded values", whole);
  fuzz::check(parsed->pathname() == signin::session_path, "the address goes to the session path", whole);
  return 0;
}
