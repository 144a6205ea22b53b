#include "src/commands/own_page.hpp"

#include "tovek/build_settings.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace tovek::app {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct OwnCase {
  const char* what;
  std::string label;
  std::optional<std::string> address;
  bool expected;
};

TEST(OwnPage, MainWindowOnHttpsPanelHostOnly) {
  const std::string host(build::panel_host);
  const std::string panel(build::panel_address);
  const std::vector<OwnCase> cases = {
      {"panel address", "main", panel, true},
      {"other port, path, query and fragment", "main", "https://" + host + ":8443/other/page?x=1#top", true},
      {"user information and upper-case host", "main", "https://me:pw@" + upper(host) + "/", true},
      {"plain http", "main", "http://" + host + "/app/automation", false},
      {"web socket scheme", "main", "wss://" + host + "/", false},
      {"sub-domain", "main", "https://sub." + host + "/", false},
      {"another host", "main", "https://example.org/", false},
      {"panel host only as user name", "main", "https://" + host + "@example.org/", false},
      {"address not available", "main", std::nullopt, false},
      {"address does not parse", "main", "not a url", false},
      {"local page", "main", "tovek://localhost/index.html", false},
      {"label with a capital", "Main", panel, false},
      {"label with a trailing blank", "main ", panel, false},
      {"private window", "private-1", panel, false},
      {"further window", "help", panel, false},
      {"empty label", "", panel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto address = c.address ? std::optional<std::string_view>(*c.address) : std::nullopt;
    EXPECT_EQ(is_own_page_address(c.label, address), c.expected);
  }
}

}  // namespace
}  // namespace tovek::app
