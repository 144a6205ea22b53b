// The basic URL parser's state machine, run without a base URL. It works on UTF-8 bytes:
// every delimiter is ASCII, and the bytes of a non-ASCII code point are always percent-encoded
// or handed to the host parser whole. The states that read runs (scheme, authority, path
// segments, query, fragment, opaque path) take each run at once up to its delimiter and
// percent-encode it in bulk straight into the record.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/url/detail/host.hpp"
#include "platform/url/detail/path.hpp"
#include "platform/url/detail/percent_encode.hpp"
#include "platform/url/detail/scheme.hpp"
#include "platform/url/detail/utf8.hpp"
#include "platform/url/url.hpp"

namespace tovek::url {
namespace {

using detail::encode_run;
using detail::EncodeSet;
using detail::percent_encode;
namespace tables = detail::encode_tables;

// The runs read at once: each encode set, ending at the delimiters of its state.
constexpr tables::Table kSpecialPathRun = tables::stopping_at(tables::path, "/\\?#");
constexpr tables::Table kPathRun = tables::stopping_at(tables::path, "/?#");
constexpr tables::Table kOpaquePathRun = tables::stopping_at(tables::c0, "?#");
constexpr tables::Table kSpecialQueryRun = tables::stopping_at(tables::special_query, "#");
constexpr tables::Table kQueryRun = tables::stopping_at(tables::query, "#");
constexpr tables::Table kSpecialHostEnd = tables::stopping_at({}, "/\\?#");

// The bytes of an authority that matter to its one pass.
enum : std::uint8_t { kOrdinary, kAtSign, kColonOrBracket, kAuthorityEnd };
using AuthorityTable = std::array<std::uint8_t, 256>;
constexpr AuthorityTable authority_table(std::string_view ends) {
  AuthorityTable t{};
  t['@'] = kAtSign;
  t[':'] = t['['] = kColonOrBracket;
  for (char c : ends) t[static_cast<unsigned char>(c)] = kAuthorityEnd;
  return t;
}
constexpr AuthorityTable kSpecialAuthority = authority_table("/\\?#");
constexpr AuthorityTable kAuthority = authority_table("/?#");

constexpr int kEof = -1;

constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// The bytes after a scheme's first: its letters, digits, '+', '-' and '.' continue it.
constexpr tables::Table kSchemeRun = [] {
  tables::Table t{};
  for (int c = 0; c < 256; ++c) {
    const bool continues = is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    t[static_cast<std::size_t>(c)] = continues ? tables::copy : tables::stop;
  }
  return t;
}();

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines, and turns
// invalid UTF-8 into U+FFFD. The result views `raw` itself unless something had to change;
// then it views `storage`.
std::string_view prepare_input(std::string_view raw, std::string& storage) {
  std::string_view trimmed = strip_c0_and_space(raw);
  // Eight bytes at a time (the last word overlapping its predecessor): a word with no byte
  // below 0x20 or above 0x7F needs nothing. A borrow from a lower byte only happens when that
  // byte is below 0x20 itself.
  bool has_newline_or_tab = false;
  bool non_ascii = false;
  auto look_at = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const auto c = static_cast<unsigned char>(trimmed[k]);
      has_newline_or_tab |= c == '\t' || c == '\n' || c == '\r';
      non_ascii |= c >= 0x80;
    }
  };
  auto unusual = [&trimmed](std::size_t at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::uint64_t word;
    std::memcpy(&word, trimmed.data() + at, 8);
    return (((word - kOnes * 0x20) | word) & kHigh) != 0;
  };
  if (trimmed.size() < 8) {
    look_at(0, trimmed.size());
  } else {
    for (std::size_t i = 0; i < trimmed.size(); i += 8) {
      const std::size_t at = std::min(i, trimmed.size() - 8);
      if (unusual(at)) look_at(at, at + 8);
    }
  }
  if (has_newline_or_tab) {
    storage.reserve(trimmed.size());
    for (char c : trimmed) {
      if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
    trimmed = storage;
  }
  if (non_ascii && !detail::is_valid_utf8(trimmed)) {
    storage = detail::sanitize_utf8(trimmed);
    trimmed = storage;
  }
  return trimmed;
}

enum class State {
  scheme_start,
  special_authority_slashes,
  path_or_authority,
  special_authority_ignore_slashes,
  authority,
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
  explicit Parser(std::string_view input) : in_(input) {}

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
    return p >= 0 && p < size() ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p)]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  std::string_view slice(std::ptrdiff_t from, std::ptrdiff_t to) const {
    return in_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  // The first position from pointer_ on whose byte is a stop of `ends`, or the end of the input.
  std::ptrdiff_t run_end(const tables::Table& ends) const {
    std::ptrdiff_t p = pointer_;
    while (p < size() && ends[static_cast<unsigned char>(in_[static_cast<std::size_t>(p)])] != tables::stop) ++p;
    return p;
  }
  // Moves to `p`, the run's delimiter (or the end), as if each byte before it had been read.
  void move_to(std::ptrdiff_t p) {
    pointer_ = p;
    c_ = at(p);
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
      case State::special_authority_slashes: return special_authority_slashes();
      case State::path_or_authority: return path_or_authority();
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes();
      case State::authority: return authority();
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
    move_to(run_end(kSchemeRun));
    if (c_ != ':') return fail("missing scheme");
    url_.scheme.assign(slice(0, pointer_));
    for (char& ch : url_.scheme) ch = to_lower(ch);
    special_ = detail::is_special_scheme(url_.scheme);
    is_file_ = url_.scheme == "file";
    path_ = detail::PathBuilder(url_.path, is_file_);
    if (is_file_) {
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

  // The whole authority at once: user info up to the last '@', the host, and the port after
  // a ':' outside brackets. The path start state then reads the delimiter that ends it.
  bool authority() {
    // One pass finds the end, the last '@', and whether a ':' or '[' follows that '@'.
    const std::ptrdiff_t begin = pointer_;
    const AuthorityTable& kinds = special_ ? kSpecialAuthority : kAuthority;
    std::ptrdiff_t end = begin;
    std::ptrdiff_t last_at = -1;
    bool colon_or_bracket = false;
    for (; end < size(); ++end) {
      const std::uint8_t kind = kinds[static_cast<unsigned char>(in_[static_cast<std::size_t>(end)])];
      if (kind == kOrdinary) continue;
      if (kind == kAuthorityEnd) break;
      if (kind == kAtSign) {
        last_at = end;
        colon_or_bracket = false;
      } else {
        colon_or_bracket = true;
      }
    }
    const std::string_view authority = slice(begin, end);
    std::string_view host = authority;
    if (last_at >= 0) {
      const auto at = static_cast<std::size_t>(last_at - begin);
      // Every '@' but the last belongs to the user info, encoded like any other.
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t colon = userinfo.find(':');
      percent_encode(url_.username, userinfo.substr(0, colon), EncodeSet::userinfo);
      if (colon != std::string_view::npos)
        percent_encode(url_.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
      host = authority.substr(at + 1);
      if (host.empty()) return fail("missing host");
    }
    // The port follows the first ':' outside brackets.
    std::size_t colon = colon_or_bracket ? host.find(':') : std::string_view::npos;
    if (colon != std::string_view::npos && host.substr(0, colon).find('[') != std::string_view::npos) {
      colon = std::string_view::npos;
      bool inside_brackets = false;
      for (std::size_t i = 0; i < host.size() && colon == std::string_view::npos; ++i) {
        if (host[i] == ':' && !inside_brackets) colon = i;
        if (host[i] == '[') inside_brackets = true;
        if (host[i] == ']') inside_brackets = false;
      }
    }
    if (colon != std::string_view::npos) {
      if (colon == 0) return fail("missing host");
      if (!set_host(host.substr(0, colon)) || !set_port(host.substr(colon + 1))) return false;
    } else {
      if (special_ && host.empty()) return fail("missing host");
      if (!set_host(host)) return false;
    }
    state_ = State::path_start;
    move_to(end - 1);
    return true;
  }

  bool set_host(std::string_view text) {
    auto parsed = detail::parse_host(text, !special_);
    if (!parsed) return fail(std::move(parsed.error()));
    url_.host = std::move(*parsed);
    return true;
  }

  bool set_port(std::string_view digits) {
    for (char d : digits) {
      if (!is_digit(d)) return fail("invalid port");
    }
    std::uint32_t value = 0;
    for (char d : digits) {
      value = value * 10 + static_cast<std::uint32_t>(d - '0');
      if (value > 65535) return fail("port out of range");
    }
    if (digits.empty()) return true;
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = port;
    }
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
    const std::ptrdiff_t end = run_end(kSpecialHostEnd);
    const std::string_view host = slice(pointer_, end);
    move_to(end - 1);  // the next state reads the delimiter
    if (detail::is_windows_drive_letter(host)) {
      // The drive letter is the first path segment; the path state goes on with it.
      path_.begin_segment();
      url_.path += host;
      segment_open_ = true;
      state_ = State::path;
      return true;
    }
    if (host.empty()) {
      url_.host = std::string();
    } else {
      if (!set_host(host)) return false;
      if (url_.host == "localhost") url_.host = std::string();
    }
    state_ = State::path_start;
    return true;
  }

  bool path_start() {
    // The path is about as long as its input; one allocation then holds it.
    std::string_view rest = slice(pointer_, size());
    rest = rest.substr(0, rest.find('?'));
    url_.path.reserve(rest.substr(0, rest.find('#')).size() + 1);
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

  // After a run that ended at its '?' or '#' (or the end of the input).
  void start_query_or_fragment() {
    if (c_ == '?') {
      url_.query = std::string();
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    }
  }

  // Every segment up to the end of the path.
  bool path() {
    const tables::Table& run = special_ ? kSpecialPathRun : kPathRun;
    for (;;) {
      if (!segment_open_) path_.begin_segment();
      move_to(pointer_ + static_cast<std::ptrdiff_t>(encode_run(url_.path, slice(pointer_, size()), run)));
      const bool separator = c_ == '/' || c_ == '\\';
      path_.end_segment(separator);
      segment_open_ = false;
      if (!separator) break;
      ++pointer_;
    }
    start_query_or_fragment();
    return true;
  }

  bool opaque_path() {
    move_to(pointer_ +
            static_cast<std::ptrdiff_t>(encode_run(url_.path, slice(pointer_, size()), kOpaquePathRun)));
    // A space right before the query or fragment stays visible, so that the serialised URL
    // parses back to the same path instead of losing it as trailing space. (Only a space
    // read as such ends the encoded path with one.)
    if (c_ != kEof && url_.path.ends_with(' ')) {
      url_.path.pop_back();
      url_.path += "%20";
    }
    start_query_or_fragment();
    return true;
  }

  bool query() {
    const std::string_view rest = slice(pointer_, size());
    move_to(pointer_ +
            static_cast<std::ptrdiff_t>(encode_run(*url_.query, rest, special_ ? kSpecialQueryRun : kQueryRun)));
    start_query_or_fragment();
    return true;
  }

  bool fragment() {
    percent_encode(*url_.fragment, slice(pointer_, size()), EncodeSet::fragment);
    move_to(size());
    return true;
  }

  std::expected<Url, ParseError> finish() {
    if (url_.scheme.empty()) return std::unexpected(ParseError{"missing scheme"});
    return std::move(url_);
  }

  std::string_view in_;
  std::ptrdiff_t pointer_ = 0;
  int c_ = kEof;
  State state_ = State::scheme_start;
  Url url_;
  bool special_ = false;
  bool is_file_ = false;
  detail::PathBuilder path_{url_.path, false};
  bool segment_open_ = false;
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
    std::string storage;
    return Parser(prepare_input(input, storage)).run();
  } catch (const std::exception&) {  // only allocation failures can end up here
    return std::unexpected(ParseError{"out of memory"});
  }
}

}  // namespace tovek::url
