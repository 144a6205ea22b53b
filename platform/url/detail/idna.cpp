#include "platform/url/detail/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>

namespace tovek::url::detail {
namespace {

// The URL standard's settings: CheckBidi, CheckJoiners and non-transitional processing on;
// UseSTD3ASCIIRules off (no flag). ICU has no switch for CheckHyphens or VerifyDnsLength:
// it always reports them, and kIgnoredErrors drops them again.
constexpr std::uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;

// CheckHyphens false: "-a", "a-" and "ab--c" are fine (an "xn--" label that does not decode
// is reported as PUNYCODE or INVALID_ACE_LABEL, which stay errors). VerifyDnsLength false:
// empty labels and labels or names longer than DNS allows are fine.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One instance for the process: ICU's UTS #46 object is immutable and may be used from any
// thread at once. Null only when ICU cannot load its data.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

std::string error_text(std::uint32_t errors) {
  if (errors & UIDNA_ERROR_DISALLOWED) return "invalid domain: disallowed code point";
  if (errors & (UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_INVALID_ACE_LABEL | UIDNA_ERROR_LABEL_HAS_DOT))
    return "invalid domain: invalid Punycode label";
  if (errors & UIDNA_ERROR_LEADING_COMBINING_MARK) return "invalid domain: label starts with a combining mark";
  if (errors & UIDNA_ERROR_BIDI) return "invalid domain: bidi rule";
  if (errors & UIDNA_ERROR_CONTEXTJ) return "invalid domain: joiner out of context";
  return "invalid domain";
}

using Conversion = std::int32_t (*)(const UIDNA*, const char*, std::int32_t, char*, std::int32_t, UIDNAInfo*,
                                    UErrorCode*);

// One of ICU's UTF-8 conversions into a string; fails on every error it reports but the
// ignored ones.
std::expected<std::string, std::string> convert(Conversion conversion, std::string_view input) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected("invalid domain: no IDNA data");
  if (input.size() > INT32_MAX / 4) return std::unexpected("invalid domain: too long");
  const auto length = static_cast<std::int32_t>(input.size());
  // Room for the usual case; a name that maps to more (some code points map to many) is
  // converted again with the size ICU asks for.
  std::string out(input.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        conversion(idna, input.data(), length, out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(std::string("invalid domain: ") + u_errorName(status));
    const std::uint32_t errors = info.errors & ~kIgnoredErrors;
    if (errors != 0) return std::unexpected(error_text(errors));
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::unexpected("invalid domain");
}

// Without CheckHyphens, UTS #46 also refuses a label that decodes to one starting with
// "xn--"; ICU 72 (Unicode 15.0) predates that rule and reports such a label only as
// HYPHEN_3_4, which is ignored here. Punycode keeps a label's ASCII code points first and in
// order, so only a label whose text after the prefix starts with "xn--" can decode so; only
// those are decoded.
bool decodes_to_ace_prefix(std::string_view ascii) {
  for (std::size_t start = 0; start != std::string_view::npos;) {
    const std::size_t dot = ascii.find('.', start);
    const std::string_view label = ascii.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (starts_with_ace_prefix(label) && starts_with_ace_prefix(label.substr(4))) {
      const auto decoded = convert(uidna_labelToUnicodeUTF8, label);
      if (!decoded || starts_with_ace_prefix(*decoded)) return true;
    }
    start = dot == std::string_view::npos ? dot : dot + 1;
  }
  return false;
}

}  // namespace

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0; start != std::string_view::npos;) {
    if (starts_with_ace_prefix(domain.substr(start))) return true;
    const std::size_t dot = domain.find('.', start);
    start = dot == std::string_view::npos ? dot : dot + 1;
  }
  return false;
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
  std::string result;
  // UTS #46 maps ASCII only by lower-casing it (without the STD3 rules), so an ASCII name
  // without an ACE label needs no library; this is also the standard's own fast path.
  if (is_ascii(domain) && !has_ace_label(domain)) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  } else {
    // The whole name at once: the Bidi rule looks at every label of a name with a
    // right-to-left label in it, ASCII labels too.
    auto converted = convert(uidna_nameToASCII_UTF8, domain);
    if (!converted) return converted;
    result = std::move(*converted);
    if (decodes_to_ace_prefix(result)) return std::unexpected("invalid domain: invalid Punycode label");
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
