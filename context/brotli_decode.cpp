/*
 * Decodes a Brotli stream of unknown decoded length in one pass, doubling the output buffer
 * whenever the decoder runs out of room and trimming it to the real length at the end.
 */
#include "context/brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tovek::context {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // At least one byte, since doubling a size of zero would never grow. A 100-byte stream that
  // decodes to 350 bytes goes through 100, 200 and 400, then is cut to 350.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
  std::size_t produced = 0;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  while (true) {
    std::size_t available_out = out.size() - produced;
    // Recomputed on each round because the resize may have moved the buffer.
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); break;
      default:  // an error, or a stream that ends too early
        return std::nullopt;
    }
  }
}

}  // namespace tovek::context
