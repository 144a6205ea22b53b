/*
 * Builds the hand-off address by joining the origin, the fixed session path and two
 * percent-encoded query values. Encoding keeps a "&" or "#" inside a value from ending it early. A
 * separate step cuts an address down to its path; callers apply it themselves, since the join
 * encodes `next` as it is given.
 */
#include "shared-signin/src/url/session_address.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_text.hpp"

namespace tovek::signin {

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = text::is_ascii_alnum(ch) || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

std::string same_origin_path(std::string_view address) {
  std::string_view text = text::trim_unicode_white_space(address);
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path(text.substr(start));
  if (path.front() == '?' || path.front() == '#') path.insert(path.begin(), '/');
  // Browsers read a leading "//" as the start of a host name, so "//a/b" is cut to "/a/b".
  std::size_t extra = 0;
  while (extra + 1 < path.size() && path[extra] == '/' && path[extra + 1] == '/') ++extra;
  path.erase(0, extra);
  return path;
}

std::string session_address(std::string_view ticket, std::string_view next, std::string_view origin) {
  std::string out(origin);
  out += session_path;
  out += "?ticket=";
  out += percent_encode(ticket);
  out += "&next=";
  out += percent_encode(next);
  return out;
}

}  // namespace tovek::signin
