#include "platform/semver/semver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tovek::semver::Version;

struct Good {
  std::string text;
  Version expected;
};

TEST(SemverParse, AcceptsValidVersions) {
  const Good cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-0alpha", {1, 0, 0, "0alpha", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = tovek::semver::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(tovek::semver::to_string(*parsed), c.text);
  }
}

TEST(SemverParse, RejectsMalformedVersions) {
  const std::string cases[] = {
      "",           "1",
      "1.0",        "1.0.0.0",
      "01.0.0",     "1.01.0",
      "1.0.01",     "v1.0.0",
      " 1.0.0",     "1.0.0 ",
      "1..0",       "1.0.0-",
      "1.0.0+",     "1.0.0-01",
      "1.0.0-a..b", "1.0.0-a.",
      "1.0.0+a..b", "1.0.0-al_pha",
      "1.0.0+b!",   "1.0.0-a+b+c",
      "-1.0.0",     "1.-1.0",
      "1.0.x",      "18446744073709551616.0.0",
      "1.0.0\n",    std::string("1.0.0\0", 6),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto parsed = tovek::semver::parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_FALSE(parsed.error().empty());
  }
}

}  // namespace
