// Shortest round-trip decimal text of a double, in the layout the page's error texts use:
// "1.5", "2.0", "0.001", "1e300", "1.5e-7", "-0.0".
#pragma once
#include <string>

namespace tovek::app {

std::string shortest_float_text(double value);

}  // namespace tovek::app
