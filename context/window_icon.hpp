// The windows' icon: 32 by 32 pixels, rows top-down, R, G, B, A bytes; constant data drawn
// at build time by tools/icon_generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tovek::context {

inline constexpr std::uint32_t window_icon_side = 32;
inline constexpr std::size_t window_icon_byte_count = std::size_t{window_icon_side} * window_icon_side * 4;

std::span<const std::uint8_t, window_icon_byte_count> window_icon_pixels();

}  // namespace tovek::context
