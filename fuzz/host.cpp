// Host parsing and domain to ASCII. The two ASCII fast paths agree with the paths they skip: a
// domain of ASCII without an "xn--" label gives what ICU's UTS #46 conversion (with the URL
// standard's settings) gives, and a host without '%' gives what its every byte percent-encoded
// gives (the host parser percent-decodes first). A domain's ASCII form has no upper-case letter and no
// forbidden code point and is its own ASCII form; a host's serialisation parses to itself.
#include <unicode/uidna.h>

#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/url/detail/host.hpp"
#include "platform/url/detail/idna.hpp"
#include "platform/url/detail/utf8.hpp"

using namespace tovek;
using namespace tovek::url::detail;

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU alone, with the URL standard's settings: CheckBidi, CheckJoiners, non-transitional, no
// STD3 rules; CheckHyphens and VerifyDnsLength off, so their errors are dropped.
std::expected<std::string, std::string> icu_domain_to_ascii(std::string_view domain) {
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* const idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const auto written = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                              out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::unexpected("refused");
  out.resize(static_cast<std::size_t>(written));
  if (out.empty()) return std::unexpected("empty host");
  for (char c : out)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::unexpected("forbidden");
  return out;
}

std::string show(const std::expected<std::string, std::string>& result) {
  return result ? "\"" + *result + "\"" : "error: " + result.error();
}

std::string all_percent_encoded(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);

  const std::string domain = sanitize_utf8(bytes);
  const auto ascii = domain_to_ascii(domain);
  if (is_ascii(domain) && !has_ace_label(domain)) {
    const auto reference = icu_domain_to_ascii(domain);
    fuzz::check(ascii.has_value() == reference.has_value() && (!ascii || *ascii == *reference),
                "the ASCII fast path agrees with ICU", domain + "\n" + show(ascii) + "\n" + show(reference));
  }
  if (ascii) {
    for (char c : *ascii) {
      const auto b = static_cast<unsigned char>(c);
      fuzz::check(b < 0x80 && !(b >= 'A' && b <= 'Z') && !is_forbidden_domain_code_point(b),
                  "a domain's ASCII form is lower-case ASCII without forbidden code points", *ascii);
    }
    const auto again = domain_to_ascii(*ascii);
    fuzz::check(again && *again == *ascii, "a domain's ASCII form is its own ASCII form",
                *ascii + "\n" + show(again));
  }

  const auto host = parse_host(bytes, false);
  // A '%' would be decoded once in the one and twice in the other; "[" begins an IPv6 address.
  if (!bytes.starts_with('[') && bytes.find('%') == std::string_view::npos) {
    const auto encoded = parse_host(all_percent_encoded(bytes), false);
    fuzz::check(host.has_value() == encoded.has_value() && (!host || *host == *encoded),
                "a host and its bytes percent-encoded give the same host", show(host) + "\n" + show(encoded));
  }
  if (host) {
    const auto again = parse_host(*host, false);
    fuzz::check(again && *again == *host, "a serialised host parses to itself", *host + "\n" + show(again));
  }
  return 0;
}
