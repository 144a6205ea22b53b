#include "platform/url/detail/idna.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace tovek::url::detail {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void append_lower(std::string& out, std::string_view s) {
  for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
}

// One label through libidn2. libidn2 applies the IDNA2008 hyphen rules (CheckHyphens)
// that URLs do not use, so plain ASCII labels never reach it; see domain_to_ascii.
std::expected<std::string, std::string> label_to_ascii(std::string_view label) {
  const std::string input(label);
  std::uint8_t* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<std::uint8_t, FreeDeleter> owned(raw);
  if (rc != IDN2_OK || raw == nullptr)
    return std::unexpected(std::string("invalid domain: ") + idn2_strerror_name(rc));
  return std::string(reinterpret_cast<const char*>(raw));
}

}  // namespace

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // A NUL would end the C string handed to libidn2; it is forbidden in any case.
  if (domain.find('\0') != std::string_view::npos) return std::unexpected("forbidden domain code point");

  std::string result;
  result.reserve(domain.size());
  std::size_t start = 0;
  while (true) {
    std::size_t dot = domain.find('.', start);
    const bool last = dot == std::string_view::npos;
    const std::string_view label = domain.substr(start, last ? std::string_view::npos : dot - start);
    // UTS #46 maps ASCII only by lower-casing it (without the STD3 rules), so an ASCII label
    // without the ACE prefix needs no library; this is also the standard's own fast path.
    if (is_ascii(label) && !starts_with_ace_prefix(label)) {
      append_lower(result, label);
    } else {
      auto converted = label_to_ascii(label);
      if (!converted) return std::unexpected(std::move(converted.error()));
      result += *converted;
    }
    if (last) break;
    result.push_back('.');
    start = dot + 1;
  }
  if (result.empty()) return std::unexpected("empty host");
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected("forbidden domain code point");
    }
  }
  return result;
}

}  // namespace tovek::url::detail
