/*
 * Checks, repairs, decodes and writes UTF-8. The three reading functions step over ASCII
 * themselves and ask sequence_at about everything else, so they agree on what is well-formed and
 * where a sequence ends. It takes its rules from classify, keyed by the first byte.
 */
#include "platform/url/detail/utf8.hpp"

namespace tovek::url::detail {
namespace {

struct Lead {
  int continuation;  // -1: not a lead byte
  unsigned char low;
  unsigned char high;  // range of the first continuation byte
};

// Narrowing the second byte's range rules out bad values without decoding: E0 from A0 and F0 from
// 90 bar overlong forms, ED up to 9F bars surrogates, and F4 up to 8F stops at U+10FFFF. C0 and C1
// could only start overlong forms, so they count as no lead byte.
Lead classify(unsigned char b) {
  if (b < 0x80) return {0, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

// Length of the well-formed sequence at `pos`, or 0 with `consumed` set to the bytes
// that make up the maximal invalid subpart (at least one).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[pos]);
  const Lead lead = classify(b);
  if (lead.continuation < 0) {
    consumed = 1;
    return 0;
  }
  std::size_t j = pos + 1;
  for (int k = 0; k < lead.continuation; ++k, ++j) {
    const unsigned char low = k == 0 ? lead.low : 0x80;
    const unsigned char high = k == 0 ? lead.high : 0xBF;
    if (j >= s.size()) {
      consumed = j - pos;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < low || c > high) {
      // The offending byte is not consumed, since it may start a sequence of its own: E2 41 yields
      // one U+FFFD and then 'A'.
      consumed = j - pos;
      return 0;
    }
  }
  consumed = j - pos;
  return consumed;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the valid bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    if (sequence_at(bytes, i, consumed) == 0) {
      out.append(bytes.substr(run, i - run));
      out.append("\xEF\xBF\xBD");
      // run moves only past invalid bytes, so a valid stretch is copied whole later.
      run = i + consumed;
    }
    i += consumed;
  }
  out.append(bytes.substr(run));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    if (sequence_at(bytes, i, consumed) == 0) return false;
    i += consumed;
  }
  return true;
}

std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos) {
  if (pos >= bytes.size()) return std::nullopt;
  const auto b = static_cast<unsigned char>(bytes[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  std::size_t consumed = 0;
  const std::size_t n = sequence_at(bytes, pos, consumed);
  // pos has not moved here, so a caller that loops to the end must stop on nullopt.
  if (n == 0) return std::nullopt;
  char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  // Each round adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[pos + k]) & 0x3F);
  pos += n;
  return cp;
}

// Expects a code point up to U+10FFFF outside the surrogates, as it tests neither. U+00E9 takes
// the two-byte branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tovek::url::detail
