// Labels, titles and size limits of the window commands; pure, so they are tested without a window.
#pragma once
#include <optional>
#include <string>

namespace tovek::app {

// Where a size argument ends: a missing value takes the fallback, then it is kept between the bounds.
struct SizeLimits {
  double fallback, min, max;
};

// "size" on the calling window may go below the smallest window that the page can open.
inline constexpr SizeLimits resize_width{1280, 320, 7680}, resize_height{800, 240, 4320};
inline constexpr SizeLimits new_window_width{1280, 480, 7680}, new_window_height{800, 360, 4320};

double limited_size(std::optional<double> value, SizeLimits limits);

// A page's label reduced to ASCII letters, digits, "-" and "_", at most 48 of them, or
// `tovek-game` when none is left.
std::string further_window_label(const std::optional<std::string>& label);
std::string default_window_title(const std::optional<std::string>& title);

}  // namespace tovek::app
