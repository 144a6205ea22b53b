#include "context/window_icon.hpp"

#include <gtest/gtest.h>

namespace {

using tovek::context::window_icon_pixels;
using tovek::context::window_icon_side;

struct Pixel {
  int r, g, b, a;
};

Pixel pixel_at(int x, int y) {
  const auto px = window_icon_pixels();
  const std::size_t i = (static_cast<std::size_t>(y) * window_icon_side + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(WindowIcon, IsThirtyTwoSquareRgba) {
  EXPECT_EQ(window_icon_side, 32u);
  EXPECT_EQ(window_icon_pixels().size(), 4096u);
}

TEST(WindowIcon, CornersAreTransparent) {
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(pixel_at(x, y).a, 0);
  }
}

TEST(WindowIcon, EdgeMidpointsAreOpaqueBackground) {
  // The rounded square reaches the edges between the corners.
  for (auto [x, y] : {std::pair{16, 0}, {0, 16}, {31, 16}, {16, 31}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const Pixel p = pixel_at(x, y);
    EXPECT_EQ(p.a, 255);
    EXPECT_GT(p.b, p.g);  // indigo to violet: blue dominates green
    EXPECT_GT(p.r, p.g);
  }
}

TEST(WindowIcon, HubHasARedOrangeDotInADarkRing) {
  const Pixel centre = pixel_at(16, 16);
  EXPECT_EQ(centre.a, 255);
  EXPECT_GT(centre.r, 220);
  EXPECT_GT(centre.g, 40);
  EXPECT_LT(centre.g, 120);
  EXPECT_LT(centre.b, 60);
  const Pixel ring = pixel_at(16, 12);  // 4 px up from the centre
  EXPECT_EQ(ring.a, 255);
  EXPECT_LT(ring.r, 80);
  EXPECT_LT(ring.g, 60);
  EXPECT_GT(ring.b, ring.r);
}

TEST(WindowIcon, CogIsNearWhite) {
  for (auto [x, y] : {std::pair{16, 9}, {9, 16}, {22, 16}, {16, 22}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const Pixel p = pixel_at(x, y);
    EXPECT_EQ(p.a, 255);
    EXPECT_GT(p.r, 230);
    EXPECT_GT(p.g, 230);
    EXPECT_GT(p.b, 230);
  }
}

}  // namespace

namespace {

TEST(WindowIcon, CogHasTeethWithGapsBetween) {
  const Pixel tooth = pixel_at(16, 4);  // the top tooth
  EXPECT_EQ(tooth.a, 255);
  EXPECT_GT(tooth.r, 230);
  const Pixel gap = pixel_at(20, 5);  // between the top tooth and the next one clockwise
  EXPECT_EQ(gap.a, 255);
  EXPECT_LT(gap.r, 150);
  EXPECT_GT(gap.b, gap.r);
}

}  // namespace
