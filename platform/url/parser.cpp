// The basic URL parser's state machine, run without a base URL. It works on UTF-8 bytes:
// every delimiter is ASCII, and the bytes of a non-ASCII code point are always percent-encoded
// or handed to the host parser whole.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/url/detail/host.hpp"
#include "platform/url/detail/path.hpp"
#include "platform/url/detail/percent_encode.hpp"
#include "platform/url/detail/scheme.hpp"
#include "platform/url/detail/utf8.hpp"
#include "platform/url/url.hpp"

namespace tovek::url {
namespace {

using detail::EncodeSet;
using detail::percent_encode_byte;

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines, and turns
// invalid UTF-8 into U+FFFD.
std::string prepare_input(std::string_view raw) {
  std::size_t begin = 0;
  std::size_t end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  const std::string_view trimmed = raw.substr(begin, end - begin);
  bool has_newline_or_tab = false;
  for (char c : trimmed) has_newline_or_tab |= c == '\t' || c == '\n' || c == '\r';
  if (!has_newline_or_tab) return detail::sanitize_utf8(trimmed);
  std::string stripped;
  stripped.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
  }
  return detail::sanitize_utf8(stripped);
}

enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  path_or_authority,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  std::expected<Url, ParseError> run() {
    // Every state either consumes its code point or hands it to a different state, so the
    // machine ends; the bound only guards against a mistake turning into a hang.
    const std::size_t max_steps = 4 * in_.size() + 64;
    std::size_t steps = 0;
    for (;;) {
      if (++steps > max_steps) return std::unexpected(ParseError{"internal parser error"});
      c_ = at(pointer_);
      if (!step()) return std::unexpected(std::move(error_));
      if (pointer_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
      ++pointer_;
    }
    return finish();
  }

 private:
  int at(std::ptrdiff_t p) const {
    return p >= 0 && p < static_cast<std::ptrdiff_t>(in_.size()) ? static_cast<unsigned char>(in_[p]) : kEof;
  }
  bool remaining_starts_with(char ch) const { return at(pointer_ + 1) == ch; }

  bool fail(const char* message) {
    error_.message = message;
    return false;
  }
  bool fail(std::string message) {
    error_.message = std::move(message);
    return false;
  }

  bool step() {
    switch (state_) {
      case State::scheme_start: return scheme_start();
      case State::scheme: return scheme();
      case State::special_authority_slashes: return special_authority_slashes();
      case State::path_or_authority: return path_or_authority();
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes();
      case State::authority: return authority();
      case State::host: return host();
      case State::port: return port();
      case State::file: return file();
      case State::file_slash: return file_slash();
      case State::file_host: return file_host();
      case State::path_start: return path_start();
      case State::path: return path();
      case State::opaque_path: return opaque_path();
      case State::query: return query();
      case State::fragment: return fragment();
    }
    return fail("internal parser error");
  }

  bool scheme_start() {
    if (!is_alpha(c_)) return fail("missing scheme");  // a relative reference needs a base URL
    buffer_.push_back(to_lower(c_));
    state_ = State::scheme;
    return true;
  }

  bool scheme() {
    if (is_alpha(c_) || is_digit(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_.push_back(to_lower(c_));
      return true;
    }
    if (c_ != ':') return fail("missing scheme");
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = detail::is_special_scheme(url_.scheme);
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      url_.opaque_path = true;
      state_ = State::opaque_path;
    }
    return true;
  }

  bool special_authority_slashes() {
    if (c_ == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    state_ = State::special_authority_ignore_slashes;
    return true;
  }

  bool path_or_authority() {
    if (c_ == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes() {
    if (c_ != '/' && c_ != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return true;
  }

  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }

  bool authority() {
    if (c_ == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_byte(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(ch),
                            EncodeSet::userinfo);
      }
      buffer_.clear();
      return true;
    }
    if (ends_authority(c_)) {
      if (at_sign_seen_ && buffer_.empty()) return fail("missing host");
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
      return true;
    }
    buffer_.push_back(static_cast<char>(c_));
    return true;
  }

  bool set_host_from_buffer() {
    auto parsed = detail::parse_host(buffer_, !special_);
    if (!parsed) return fail(std::move(parsed.error()));
    url_.host = std::move(*parsed);
    buffer_.clear();
    return true;
  }

  bool host() {
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("missing host");
      if (!set_host_from_buffer()) return false;
      state_ = State::port;
      return true;
    }
    if (ends_authority(c_)) {
      --pointer_;
      if (special_ && buffer_.empty()) return fail("missing host");
      if (!set_host_from_buffer()) return false;
      state_ = State::path_start;
      return true;
    }
    if (c_ == '[') inside_brackets_ = true;
    if (c_ == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c_));
    return true;
  }

  bool port() {
    if (is_digit(c_)) {
      buffer_.push_back(static_cast<char>(c_));
      return true;
    }
    if (!ends_authority(c_)) return fail("invalid port");
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char d : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        if (value > 65535) return fail("port out of range");
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return true;
  }

  bool file() {
    url_.host = std::string();
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_slash;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool file_slash() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_host;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool file_host() {
    if (c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#') {
      --pointer_;
      if (detail::is_windows_drive_letter(buffer_)) {
        // The drive letter is the first path segment; the path state goes on with buffer_.
        state_ = State::path;
        return true;
      }
      if (buffer_.empty()) {
        url_.host = std::string();
      } else {
        if (!set_host_from_buffer()) return false;
        if (url_.host == "localhost") url_.host = std::string();
      }
      state_ = State::path_start;
      return true;
    }
    buffer_.push_back(static_cast<char>(c_));
    return true;
  }

  bool path_start() {
    if (special_) {
      state_ = State::path;
      if (c_ != '/' && c_ != '\\') --pointer_;
    } else if (c_ == '?') {
      url_.query = std::string();
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    } else if (c_ != kEof) {
      state_ = State::path;
      if (c_ != '/') --pointer_;
    }
    return true;
  }

  bool path() {
    const bool separator = c_ == '/' || (special_ && c_ == '\\');
    if (c_ == kEof || separator || c_ == '?' || c_ == '#') {
      detail::append_segment(segments_, buffer_, separator, url_.scheme == "file");
      if (c_ == '?') {
        url_.query = std::string();
        state_ = State::query;
      } else if (c_ == '#') {
        url_.fragment = std::string();
        state_ = State::fragment;
      }
      return true;
    }
    percent_encode_byte(buffer_, static_cast<unsigned char>(c_), EncodeSet::path);
    return true;
  }

  bool opaque_path() {
    if (c_ == '?') {
      url_.query = std::string();
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    } else if (c_ == ' ') {
      // A space right before the query or fragment stays visible, so that the serialised URL
      // parses back to the same path instead of losing it as trailing space.
      if (remaining_starts_with('?') || remaining_starts_with('#')) {
        url_.path += "%20";
      } else {
        url_.path.push_back(' ');
      }
    } else if (c_ != kEof) {
      percent_encode_byte(url_.path, static_cast<unsigned char>(c_), EncodeSet::c0_control);
    }
    return true;
  }

  bool query() {
    if (c_ == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    } else if (c_ != kEof) {
      percent_encode_byte(*url_.query, static_cast<unsigned char>(c_),
                          special_ ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
  }

  bool fragment() {
    if (c_ != kEof) percent_encode_byte(*url_.fragment, static_cast<unsigned char>(c_), EncodeSet::fragment);
    return true;
  }

  std::expected<Url, ParseError> finish() {
    if (url_.scheme.empty()) return std::unexpected(ParseError{"missing scheme"});
    if (!url_.opaque_path) url_.path = detail::serialize_path(segments_);
    return std::move(url_);
  }

  std::string in_;
  std::ptrdiff_t pointer_ = 0;
  int c_ = kEof;
  State state_ = State::scheme_start;
  Url url_;
  bool special_ = false;
  std::string buffer_;
  std::vector<std::string> segments_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  ParseError error_;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, ParseError> parse(std::string_view input) {
  try {
    return Parser(prepare_input(input)).run();
  } catch (const std::exception&) {  // only allocation failures can end up here
    return std::unexpected(ParseError{"out of memory"});
  }
}

}  // namespace tovek::url
