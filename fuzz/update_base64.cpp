// The update's base64 pieces. Decoding any text agrees with a reference reading of the lenient
// rules (white space skipped, the first '=' ends the text, left-over bits dropped, any other
// byte outside the alphabet refused), and the input's bytes, encoded with line breaks wherever
// its own bytes say, decode back to themselves.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "src/commands/update_rules.hpp"

using namespace tovek;

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns the digits into six-bit values first and packs them in fours afterwards, so white space
// may fall inside a group. Bytes after the first '=' are not examined and cannot cause a refusal.
std::optional<std::vector<std::uint8_t>> reference_decode(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const auto at = alphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    digits.push_back(static_cast<char>(at));
  }
  std::vector<std::uint8_t> out;
  // A lone digit left over holds six bits, too few for a byte, so the loop stops before it.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 4) {
    const auto d = [&](std::size_t k) {
      return i + k < digits.size() ? static_cast<unsigned>(digits[i + k]) : 0u;
    };
    const unsigned group = d(0) << 18 | d(1) << 12 | d(2) << 6 | d(3);
    // "QUI" gives 16, 20 and 8, so group is 0x414200 and have is 3: bytes 0x41 and 0x42 come out,
    // the low byte does not.
    const std::size_t have = std::min<std::size_t>(4, digits.size() - i);
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (have >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (have >= 4) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string encode(const std::uint8_t* data, std::size_t size, bool padded, std::uint8_t breaks) {
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t have = std::min<std::size_t>(3, size - i);
    unsigned group = static_cast<unsigned>(data[i]) << 16;
    if (have > 1) group |= static_cast<unsigned>(data[i + 1]) << 8;
    if (have > 2) group |= data[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of have bytes needs have + 1 digits: the single byte 0x41 becomes "QQ", or "QQ=="
      // when padded.
      if (k <= have)
        out.push_back(alphabet[group >> (18 - 6 * k) & 63]);
      else if (padded)
        out.push_back('=');
    }
    // The low four bits of breaks set the spacing and the next two pick the character: 18 puts a
    // line feed after groups 0, 3, 6 and so on.
    if (breaks && (i / 3) % (breaks % 16 + 1) == 0) out.push_back(" \n\r\t"[(breaks >> 4) & 3]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto decoded = app::decode_update_chunk(text);
  const auto expected = reference_decode(text);
  fuzz::check(decoded.has_value() == expected.has_value(), "a chunk is refused exactly when the rules refuse it");
  if (decoded) {
    fuzz::check(*decoded == *expected, "a chunk decodes as the reference decodes it");
    // Four digits carry three bytes and three left over carry two, so 7 characters give at most 5
    // bytes.
    fuzz::check(decoded->size() <= size / 4 * 3 + 2, "decoding never grows the data");
  }
  if (size == 0) return 0;
  // The first byte only steers the encoder: bit 0 asks for padding, the other seven bits set the
  // breaks. A one-byte input tests an empty payload.
  const std::string encoded = encode(data + 1, size - 1, data[0] & 1, data[0] >> 1);
  const auto round_trip = app::decode_update_chunk(encoded);
  fuzz::check(round_trip && *round_trip == std::vector<std::uint8_t>(data + 1, data + size),
              "encoded bytes decode back to themselves", encoded);
  return 0;
}
