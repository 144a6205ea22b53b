/*
 * Draws the icon by testing points against geometric shapes. draw_icon takes 64 sample points per
 * pixel, colour_at decides which shape each one falls in, and the averages become the colour and
 * alpha bytes. Shapes are given in fractions of the side, so the drawing scales to any size.
 */
#include "icon_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovek::context::tools {
namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb dark_indigo{34, 20, 88};
constexpr Rgb blue_violet{138, 43, 226};
constexpr Rgb ring_indigo{30, 16, 78};
constexpr Rgb near_white{246, 244, 255};
constexpr Rgb red_orange{255, 78, 28};

// Geometry in units of the icon's side, centred on (0.5, 0.5).
constexpr double corner_radius = 0.22;
constexpr double body_radius = 0.29;
constexpr double tooth_reach = 0.41;
constexpr double tooth_half_width_base = 0.072;
constexpr double tooth_half_width_tip = 0.05;
constexpr int tooth_count = 8;
constexpr double ring_radius = 0.15;
constexpr double dot_radius = 0.07;
constexpr int samples_per_axis = 8;

// Measures how far the point lies beyond the inner square in which the corner circles have their
// centres. At (0, 0) both distances are 0.22, and 0.0968 exceeds 0.0484, so the corner is cut off.
bool in_rounded_square(double x, double y) {
  const double inner = 0.5 - corner_radius;
  const double dx = std::max(std::abs(x - 0.5) - inner, 0.0);
  const double dy = std::max(std::abs(y - 0.5) - inner, 0.0);
  return dx * dx + dy * dy <= corner_radius * corner_radius;
}

bool in_cog(double x, double y) {
  const double cx = x - 0.5;
  const double cy = y - 0.5;
  const double r = std::hypot(cx, cy);
  if (r <= body_radius) return true;
  // A cheap early exit; the limit of 0.492 lies beyond the tooth corners at about 0.413, so no
  // tooth is clipped.
  if (r > tooth_reach * 1.2) return false;
  for (int k = 0; k < tooth_count; ++k) {
    const double angle = k * 2 * std::numbers::pi / tooth_count;
    const double u = cx * std::sin(angle) - cy * std::cos(angle);  // along the tooth, 0 points up
    const double v = cx * std::cos(angle) + cy * std::sin(angle);  // across it
    if (u < 0 || u > tooth_reach) continue;
    // Runs from 0 at the body's edge to 1 at the tip and narrows the tooth: at u = 0.35 it is 0.5,
    // giving a half width of 0.061.
    const double t = std::clamp((u - body_radius) / (tooth_reach - body_radius), 0.0, 1.0);
    if (std::abs(v) <= tooth_half_width_base + (tooth_half_width_tip - tooth_half_width_base) * t) return true;
  }
  return false;
}

// The colour at a point, or none outside the icon.
bool colour_at(double x, double y, Rgb& out) {
  if (!in_rounded_square(x, y)) return false;
  const double r = std::hypot(x - 0.5, y - 0.5);
  // The shapes overlap, so they are tested from the innermost outwards.
  if (r <= dot_radius) {
    out = red_orange;
  } else if (r <= ring_radius) {
    out = ring_indigo;
  } else if (in_cog(x, y)) {
    out = near_white;
  } else {
    // At the centre of the square t is 0.5, which gives (86, 31.5, 157).
    const double t = std::clamp((x + y) / 2, 0.0, 1.0);  // top-left dark, bottom-right light
    out = {dark_indigo.r + (blue_violet.r - dark_indigo.r) * t,
           dark_indigo.g + (blue_violet.g - dark_indigo.g) * t,
           dark_indigo.b + (blue_violet.b - dark_indigo.b) * t};
  }
  return true;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  const int samples = samples_per_axis * samples_per_axis;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < samples_per_axis; ++sy) {
        for (int sx = 0; sx < samples_per_axis; ++sx) {
          const double x = (px + (sx + 0.5) / samples_per_axis) / size;
          const double y = (py + (sy + 0.5) / samples_per_axis) / size;
          Rgb c;
          if (!colour_at(x, y, c)) continue;
          r += c.r;
          g += c.g;
          b += c.b;
          ++covered;
        }
      }
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      if (covered == 0) continue;  // fully transparent, colour bytes stay 0
      // Divides by the covered samples, not all 64, so edge pixels keep their full colour and just
      // the alpha drops: 16 covered samples give 63.75, stored as 64.
      p[0] = to_byte(r / covered);
      p[1] = to_byte(g / covered);
      p[2] = to_byte(b / covered);
      p[3] = to_byte(255.0 * covered / samples);
    }
  }
  return pixels;
}

}  // namespace tovek::context::tools
