#include "src/startup/start_address.hpp"

#include "platform/text/unicode_text.hpp"
#include "platform/url/url.hpp"
#include "src/startup/panel_host.hpp"
#include "src/util/case_mapping.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::app {

bool accepts_start_address(std::string_view candidate) {
  // The address reaches WebKit and the page globals as text, so it must be real text.
  if (!text::is_valid_utf8(candidate)) return false;
  const auto url = url::parse(candidate);
  const auto panel = parse_panel_address();
  return url && panel && is_https_on_panel_host(*url, *panel);
}

std::string choose_start_address(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::string(build::panel_address);
  // A pasted or quoted address may come with blanks or a line feed around it. The parser would
  // skip them; the address is kept without them, so that the text loaded is the one judged.
  const std::string_view candidate = url::strip_c0_and_space(args[1]);
  if (accepts_start_address(candidate)) return std::string(candidate);
  return std::string(build::panel_address);
}

}  // namespace tovek::app
