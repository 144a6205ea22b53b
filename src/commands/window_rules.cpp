#include "src/commands/window_rules.hpp"

#include <algorithm>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::app {

namespace {
constexpr std::size_t max_label_chars = 48;
constexpr std::string_view default_label = "tovek-game";

bool label_char(char c) { return text::is_ascii_alnum(c) || c == '-' || c == '_'; }
}  // namespace

double limited_size(std::optional<double> value, SizeLimits limits) {
  return std::clamp(value.value_or(limits.fallback), limits.min, limits.max);
}

std::string further_window_label(const std::optional<std::string>& label) {
  std::string out;
  if (label)
    for (char c : *label) {
      if (out.size() == max_label_chars) break;
      if (label_char(c)) out.push_back(c);
    }
  return out.empty() ? std::string(default_label) : out;
}

std::string default_window_title(const std::optional<std::string>& title) {
  return title ? *title : std::string(build::default_window_title);
}

}  // namespace tovek::app
