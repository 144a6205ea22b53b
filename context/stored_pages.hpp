// The local pages as built into the program: Brotli streams compressed at build time by
// tools/page_compressor from context/pages/.
#pragma once
#include <cstdint>
#include <span>

namespace tovek::context {

std::span<const std::uint8_t> stored_index_html();

}  // namespace tovek::context
