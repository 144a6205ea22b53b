#include "src/util/float_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tovek::app {
namespace {

TEST(FloatText, ShortestDigitsInPlainOrExponentLayout) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {0.3, "0.3"},
      {-1.5, "-1.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.2345e16, "1.2345e16"},
      {1234567890123456789.0, "1.2345678901234568e18"},
      {1e300, "1e300"},
      {-1e300, "-1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(shortest_float_text(value), expected);
  }
}

}  // namespace
}  // namespace tovek::app
