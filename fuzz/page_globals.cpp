// Page-global quoting: the quoted text is one JavaScript string literal that a script reader
// takes back to the input (each ill-formed UTF-8 sequence read as U+FFFD), with no raw control,
// separator or line-ending character in it.
#include <optional>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "src/commands/update_rules.hpp"
#include "src/startup/page_globals.hpp"

using namespace tovek;

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one double-quoted string literal of strict-mode JavaScript that fills the whole text,
// as UTF-8; none when it is not one. A code point escape must not name a surrogate (the quoting
// never needs one).
std::optional<std::string> read_js_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  const std::size_t end = text.size() - 1;
  while (i < end) {
    const char c = text[i++];
    if (c == '"' || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= end) return std::nullopt;
    const char e = text[i++];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case '0':
        // "\0" followed by a digit is a legacy octal escape, an error in strict code.
        if (i < end && text[i] >= '0' && text[i] <= '9') return std::nullopt;
        out.push_back('\0');
        break;
      case 'u': {
        if (i >= end || text[i] != '{') return std::nullopt;
        const auto close = text.find('}', i);
        if (close == std::string_view::npos || close >= end || close == i + 1) return std::nullopt;
        char32_t value = 0;
        for (std::size_t k = i + 1; k < close; ++k) {
          const int d = hex_digit(text[k]);
          if (d < 0) return std::nullopt;
          value = value * 16 + static_cast<char32_t>(d);
          if (value > 0x10FFFF) return std::nullopt;
        }
        if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
        append_utf8(out, value);
        i = close + 1;
        break;
      }
      default:
        // Line continuations, \x and \u without braces and octal digits are never written.
        if (e == '\n' || e == '\r' || e == 'x' || (e >= '1' && e <= '9')) return std::nullopt;
        out.push_back(e);  // \" \\ and any other character stand for themselves
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const std::string quoted = quote_page_global(text);
  const std::string_view q = quoted;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const auto b = static_cast<unsigned char>(quoted[i]);
    fuzz::check(b >= 0x20 && b != 0x7F, "no raw control character is written", quoted);
    // U+0085, U+2028 and U+2029 end lines in some readers.
    fuzz::check(!(b == 0xC2 && i + 1 < quoted.size() && static_cast<unsigned char>(quoted[i + 1]) == 0x85),
                "no raw U+0085 is written", quoted);
    fuzz::check(!q.substr(i).starts_with("\xE2\x80\xA8") && !q.substr(i).starts_with("\xE2\x80\xA9"),
                "no raw line or paragraph separator is written", quoted);
  }
  const auto read = read_js_string(quoted);
  fuzz::check(read.has_value(), "the quoted text is one string literal", quoted);
  fuzz::check(*read == app::utf8_lossy(text), "the literal reads back as the text", quoted);
  return 0;
}
