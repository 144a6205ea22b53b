/*
 * Converts between IPv6 text, without its brackets, and eight 16-bit pieces. The parser fills
 * pieces from the left and remembers where "::" stood; once the input ends, it moves the pieces
 * read after that point to the right end. The serializer works the other way, picking one zero run
 * to shorten before it writes anything.
 */
#include "platform/url/detail/ipv6.hpp"

#include <optional>

#include "platform/url/detail/percent_encode.hpp"

namespace tovek::url::detail {
namespace {

// Lies outside the byte range, so a NUL byte in the input is not taken for the end.
constexpr int kEnd = -1;

// Reading past the end yields kEnd, so the parser can look ahead without checking the length.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  int c() const { return at(pos_); }
  int peek(std::size_t ahead) const { return at(pos_ + ahead); }
  void advance(std::size_t n = 1) { pos_ += n; }
  void back(std::size_t n) { pos_ -= n; }

 private:
  int at(std::size_t p) const { return p < s_.size() ? static_cast<unsigned char>(s_[p]) : kEnd; }
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return c != kEnd && is_ascii_hex(static_cast<unsigned char>(c)); }

std::unexpected<std::string> invalid() { return std::unexpected<std::string>("invalid IPv6 address"); }

}  // namespace

std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  Cursor in(input);

  if (in.c() == ':') {
    if (in.peek(1) != ':') return invalid();
    in.advance(2);
    // "::" stands for at least one zero piece, so it uses up an index like any other piece.
    ++piece;
    compress = piece;
  }
  while (in.c() != kEnd) {
    // Checked before each piece, since `piece` indexes the eight-element array below.
    if (piece == 8) return invalid();
    // The colon ending the previous piece is already consumed, so one seen here completes a "::".
    // A second "::" would be ambiguous and is refused.
    if (in.c() == ':') {
      if (compress) return invalid();
      in.advance();
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(in.c())) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(in.c())));
      in.advance();
      ++length;
    }
    if (in.c() == '.') {
      if (length == 0) return invalid();
      // The digits were read as hexadecimal, so the cursor goes back to read them again as
      // decimal. The dotted form fills two pieces, hence at most six before it.
      in.back(length);
      if (piece > 6) return invalid();
      int numbers_seen = 0;
      while (in.c() != kEnd) {
        std::optional<unsigned> part;
        if (numbers_seen > 0) {
          if (in.c() == '.' && numbers_seen < 4) {
            in.advance();
          } else {
            return invalid();
          }
        }
        if (!is_digit(in.c())) return invalid();
        while (is_digit(in.c())) {
          const unsigned digit = static_cast<unsigned>(in.c() - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return invalid();
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return invalid();
          in.advance();
        }
        // Two decimal numbers share a piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The
        // index therefore moves on after the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (in.c() == ':') {
      in.advance();
      // A single colon at the end, as in "1:", has no piece after it.
      if (in.c() == kEnd) return invalid();
    } else if (in.c() != kEnd) {
      return invalid();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "1::2" the loop leaves 1, 0, 2 with compress 2 and piece 3. The single swap exchanges
    // index 2 with index 7, giving 1, six zeros and 2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs, and starting `best` at 1 leaves
    // a lone zero piece unshortened.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Elsewhere than at the start, the piece before has already written one colon, so one more
      // completes "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written regardless, so a zero piece
      // outside the run appears as "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(hex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace tovek::url::detail
