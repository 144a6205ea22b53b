/*
 * Normalises literal pieces of a URL pattern with the same host, path and percent-encoding helpers
 * the URL parser uses. Each function takes the text of one component and returns its canonical
 * form or an error message; empty text stays empty and counts as success. The functions share no
 * state, so their order does not matter.
 */
#include "platform/url/detail/pattern_canonical.hpp"

#include "platform/url/detail/host.hpp"
#include "platform/url/detail/idna.hpp"
#include "platform/url/detail/ipv4.hpp"
#include "platform/url/detail/path.hpp"
#include "platform/url/detail/percent_encode.hpp"
#include "platform/url/detail/utf8.hpp"

namespace tovek::url::detail {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// None of the sets used in this file contains '%', so a triplet already in the pattern, such as
// "%20", is not encoded twice.
std::string encoded(std::string_view value, EncodeSet set) {
  std::string out;
  percent_encode(out, value, set);
  return out;
}

}  // namespace

Canonical canonical_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  if (!is_alpha(value[0])) return std::unexpected("invalid protocol in pattern");
  std::string out;
  for (char c : value) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::unexpected("invalid protocol in pattern");
    }
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

Canonical canonical_userinfo(std::string_view value) { return encoded(value, EncodeSet::userinfo); }

Canonical canonical_hostname(std::string_view value, bool special, bool whole) {
  if (value.empty()) return std::string();
  if (!special) {
    auto host = parse_host(value, true);
    if (!host) return std::unexpected("invalid hostname in pattern: " + host.error());
    return host;
  }
  if (!whole && value.front() != '[') {
    // A part of a domain that looks numeric would be rewritten as a whole IPv4 address
    // ("10.0.0." becomes "10.0.0.0") and then never match; refuse it instead.
    const std::string decoded = sanitize_utf8(percent_decode(value));
    // Decoding first lets "%C3%A9" form one character; sanitising afterwards turns decoded bytes
    // that are not valid UTF-8 into U+FFFD.
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) return std::unexpected("invalid hostname in pattern: " + ascii.error());
    if (ends_in_a_number(*ascii)) return std::unexpected("wildcards in IPv4 addresses are not supported");
    return ascii;
  }
  auto host = parse_host(value, false);
  if (!host) return std::unexpected("invalid hostname in pattern: " + host.error());
  return host;
}

Canonical canonical_port(std::string_view value, std::optional<unsigned> default_port) {
  if (value.empty()) return std::string();
  unsigned number = 0;
  for (char c : value) {
    if (!is_digit(c)) return std::unexpected("invalid port in pattern");
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps number at 655359 or less, so long input cannot overflow it.
    if (number > 65535) return std::unexpected("port out of range in pattern");
  }
  // The parser leaves a scheme's default port unset, so "443" with default 443 becomes empty. An
  // absent default equals no number, and "0080" then comes out as "80".
  if (default_port == number) return std::string();
  return std::to_string(number);
}

Canonical canonical_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Parts of a pathname are canonicalised one by one; a part without a leading slash gets
  // a stand-in first segment, so that the path machinery does not add one.
  const bool leading_slash = value.front() == '/';
  const std::string input = leading_slash ? std::string(value) : "/-" + std::string(value);
  std::string out;
  PathBuilder path(out, false);
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = input.find('/', start);
    path.begin_segment();
    // For the last segment slash is npos and the count is huge; substr cuts it to what is left.
    percent_encode(out, std::string_view(input).substr(start, slash - start), EncodeSet::path);
    path.end_segment(slash != std::string::npos);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Takes off the "/-" added above: "a b" went in as "/-a b", was encoded to "/-a%20b" and ends as
  // "a%20b".
  if (!leading_slash) out.erase(0, 2);
  return out;
}

Canonical canonical_opaque_pathname(std::string_view value) { return encoded(value, EncodeSet::c0_control); }

Canonical canonical_search(std::string_view value, bool special) {
  // Only the special set encodes the apostrophe: "it's" becomes "it%27s" there and otherwise
  // stays.
  return encoded(value, special ? EncodeSet::special_query : EncodeSet::query);
}

Canonical canonical_hash(std::string_view value) { return encoded(value, EncodeSet::fragment); }

}  // namespace tovek::url::detail
