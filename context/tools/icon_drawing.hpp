// The application's icon drawn at any size: a rounded square shading from dark indigo to
// blue-violet, a near-white cog with eight teeth, and in its hub a dark indigo ring around a
// red-orange dot.
#pragma once
#include <cstdint>
#include <vector>

namespace tovek::context::tools {

// size x size pixels, rows top-down, 4 bytes a pixel (R, G, B, A, not premultiplied),
// anti-aliased by supersampling.
std::vector<std::uint8_t> draw_icon(int size);

}  // namespace tovek::context::tools
