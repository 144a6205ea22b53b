// The start address from the command line's first argument ("$H" in the input stands for the
// panel host). The address chosen is the panel address or the argument without the C0 controls
// and spaces at its ends; one chosen so is https on the panel host and parses to the same URL as
// the argument itself (the text loaded is the one judged), and choosing again keeps it.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "platform/text/unicode_text.hpp"
#include "platform/url/url.hpp"
#include "src/startup/panel_host.hpp"
#include "src/startup/start_address.hpp"
#include "tovek/build_settings.hpp"

using namespace tovek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A command-line argument ends at its first NUL.
  std::string_view input = fuzz::as_text(data, size);
  input = input.substr(0, input.find('\0'));
  std::string argument;
  for (std::size_t at = 0; at < input.size();) {
    if (input.substr(at).starts_with("$H")) {
      argument += build::panel_host;
      at += 2;
    } else {
      argument += input[at++];
    }
  }

  const std::string chosen = app::choose_start_address({"tovek-automation", argument});
  const std::string_view trimmed = url::strip_c0_and_space(argument);
  fuzz::check(chosen == build::panel_address || chosen == trimmed,
              "the start address is the panel address or the trimmed argument", argument + "\n" + chosen);
  fuzz::check(app::choose_start_address({"tovek-automation", chosen}) == chosen,
              "choosing again keeps the address", chosen);
  if (chosen != trimmed) return 0;

  fuzz::check(text::is_valid_utf8(chosen), "the start address is UTF-8", chosen);
  fuzz::check(!chosen.empty() && static_cast<unsigned char>(chosen.front()) > 0x20 &&
                  static_cast<unsigned char>(chosen.back()) > 0x20,
              "the start address has no blank at its ends", chosen);
  const auto parsed = url::parse(chosen);
  const auto from_argument = url::parse(argument);
  const auto panel = app::parse_panel_address();
  fuzz::check(parsed && panel && app::is_https_on_panel_host(*parsed, *panel),
              "the start address is on the panel host", chosen);
  fuzz::check(from_argument && from_argument->href() == parsed->href(),
              "the trimmed argument parses to the argument's URL", argument + "\n" + chosen);
  return 0;
}
