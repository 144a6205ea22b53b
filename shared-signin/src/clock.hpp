// The millisecond wall clock that stamps and records use.
#pragma once
#include <cstdint>

namespace tovek::signin {

// Milliseconds since the Unix epoch (truncated); 0 for a clock set before the epoch.
std::int64_t now_ms();

}  // namespace tovek::signin
