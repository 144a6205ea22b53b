// WHATWG URL parsing and serialisation for absolute addresses (no base URL).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::url {

struct ParseError {
  std::string message;  // short description, e.g. "invalid host"
};

// A parsed URL record, components already in their serialised forms.
struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised host: domain, IPv4 dotted, or "[v6]"; absent = null host
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  std::string path;                   // serialised path: "/a/b" or an opaque path
  bool opaque_path = false;
  std::optional<std::string> query;     // without '?'; absent = null
  std::optional<std::string> fragment;  // without '#'; absent = null

  bool is_special() const;

  // The accessors of the URL Standard's API.
  std::string href() const;
  std::string origin() const;         // "scheme://host[:port]" for tuple origins, "null" otherwise
  std::string protocol() const;       // scheme + ":"
  std::string host_and_port() const;  // the `host` getter
  std::string hostname() const;       // "" when null
  std::string port_text() const;      // "" when absent
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
};

// The input without the C0 controls and spaces that parsing strips from both of its ends.
constexpr std::string_view strip_c0_and_space(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  return input;
}

// Parses an absolute address. Never throws; any byte string gives a Url or an error.
std::expected<Url, ParseError> parse(std::string_view input);

// Default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tovek::url
