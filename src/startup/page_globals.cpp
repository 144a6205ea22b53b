#include "src/startup/page_globals.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "scripts/page_script.hpp"

namespace tovek {
namespace {

bool needs_escape(UChar32 c) {
  // The plain space belongs to the space separators below, so it must be let through first.
  if (c == 0x20) return false;
  // A combining mark left as itself would attach to the character before it, even the opening
  // quote. The categories below do not cover these marks.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
    case U_SPACE_SEPARATOR:      // Zs
      return true;
    default: return false;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char digits[] = "0123456789abcdef";
  char hex[8];
  int n = 0;
  auto v = static_cast<std::uint32_t>(c);
  do {
    hex[n++] = digits[v & 0xf];
    v >>= 4;
  } while (v != 0);
  out += "\\u{";
  while (n > 0) out += hex[--n];
  out += '}';
}

}  // namespace

std::string quote_page_global(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i past the sequence it read, valid or not, so the loop always advances and
    // s[i] below is the byte after the current character.
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;  // an invalid sequence stands for one replacement character
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0:
        // "\0" before a digit would read as a legacy octal escape (and fail in strict code).
        if (i < length && s[i] >= '0' && s[i] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        break;
      default:
        if (needs_escape(c)) {
          append_code_point_escape(out, c);
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string main_window_init_script(std::string_view start_address, std::string_view boot_language) {
  const std::string_view script = page_script();
  std::string out;
  // The 64 spare bytes cover the assignments and the four quotes, 52 bytes in all; escapes may
  // still make the string grow.
  out.reserve(script.size() + start_address.size() + boot_language.size() + 64);
  out += "window.__TV_PANEL_URL=";
  out += quote_page_global(start_address);
  out += ";\nwindow.__TV_BOOT_LANG=";
  out += quote_page_global(boot_language);
  out += ";\n";
  out += script;
  return out;
}

std::string further_window_init_script(std::string_view serialised_panel_address) {
  const std::string_view script = page_script();
  std::string out;
  out.reserve(script.size() + serialised_panel_address.size() + 32);
  out += "window.__TV_PANEL_URL=";
  out += quote_page_global(serialised_panel_address);
  out += ";\n";
  out += script;
  return out;
}

}  // namespace tovek
