// Decoding of one whole Brotli stream.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovek::context {

// The decoded bytes, or none when `stream` is not exactly one complete Brotli stream
// (corrupt, truncated, or followed by further bytes).
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace tovek::context
