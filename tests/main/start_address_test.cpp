/*
 * Checks which address choose_start_address picks from a command line. The argument after the
 * program name is taken if it is https on the panel host, and the built-in panel address is used
 * otherwise. An accepted argument comes back as it was written, apart from control characters and
 * spaces stripped from its ends. A last test puts the built-in address itself to
 * accepts_start_address.
 */
#include "src/startup/start_address.hpp"

#include "tovek/build_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tovek::app {
namespace {

// The expected result of every row whose argument is missing or refused.
const std::string panel(build::panel_address);
const std::string host(build::panel_host);

// Works on its own copy. The lambda takes unsigned char because std::toupper is undefined for
// negative values other than EOF.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

struct StartCase {
  const char* what;
  std::vector<std::string> args;
  std::string expected;
};

TEST(StartAddress, ChoosesFirstArgumentOnlyWhenHttpsOnPanelHost) {
  const std::string other_page = "https://" + host + "/app/other?tab=2&x=%20y#section";
  const std::string shouting = "HTTPS://" + upper(host) + "/App/Other?Q=1";
  const std::string with_port = "https://" + host + ":8443/app/automation";
  const std::string with_user = "https://someone@" + host + "/app/automation";
  const std::string with_password = "https://someone:secret@" + host + "/";
  // Only the first dot of the host is escaped, giving a host like "app%2Etovek.io". The text no
  // longer contains the panel host, yet the parser decodes it to the same one, so a plain text
  // comparison would fail this row.
  std::string escaped_host = "https://" + host + "/x";
  escaped_host.replace(escaped_host.find('.'), 1, "%2E");
  const std::vector<StartCase> cases = {
      {"no argument", {"tovek-automation"}, panel},
      {"empty command line", {}, panel},
      {"other page on the panel host", {"prog", other_page}, other_page},
      {"upper-case scheme and host kept as given", {"prog", shouting}, shouting},
      {"explicit port", {"prog", with_port}, with_port},
      {"user name", {"prog", with_user}, with_user},
      {"user name and password", {"prog", with_password}, with_password},
      {"host compared after parsing", {"prog", escaped_host}, escaped_host},
      {"plain http on the panel host", {"prog", "http://" + host + "/app/automation"}, panel},
      {"other host", {"prog", "https://example.org/app/automation"}, panel},
      {"sub-domain of the panel host", {"prog", "https://evil." + host + "/"}, panel},
      {"panel host as a prefix of another host", {"prog", "https://" + host + ".example.org/"}, panel},
      {"panel host with a trailing dot", {"prog", "https://" + host + "./"}, panel},
      {"panel host in the user part only", {"prog", "https://" + host + "@example.org/"}, panel},
      {"bare word", {"prog", "automation"}, panel},
      {"unparsable", {"prog", "https://[::1/"}, panel},
      {"scheme without host", {"prog", "https:"}, panel},
      {"empty argument", {"prog", ""}, panel},
      {"not UTF-8", {"prog", "https://" + host + "/\xff"}, panel},
      {"leading space", {"prog", " " + other_page}, other_page},
      {"leading tab", {"prog", "\t" + other_page}, other_page},
      {"leading line feed", {"prog", "\n" + other_page}, other_page},
      {"trailing space", {"prog", other_page + " "}, other_page},
      {"C0 controls and spaces at both ends", {"prog", "\x01 \r\n" + other_page + "\x1f\t \x0c"}, other_page},
      {"blanks inside kept", {"prog", " https://" + host + "/a b\tc "}, "https://" + host + "/a b\tc"},
      {"tab inside the scheme kept", {"prog", "ht\ttps://" + host + "/"}, "ht\ttps://" + host + "/"},
      {"no-break space not stripped", {"prog", "\u00a0" + other_page}, panel},
      {"delete not stripped", {"prog", other_page + "\x7f"}, other_page + "\x7f"},
      {"blanks only", {"prog", " \t\n "}, panel},
      {"second argument ignored", {"prog", "--verbose", other_page}, panel},
      {"sign-out flag with a value", {"prog", "--tovek-signout=" + other_page}, panel},
      {"sign-out flag with a plain value", {"prog", "--tovek-signout=x"}, panel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_start_address(c.args), c.expected);
  }
}

// The table cannot show this: a refused panel address and an accepted one would both come back as
// the panel address.
TEST(StartAddress, PanelAddressIsAnAcceptedStartAddress) { EXPECT_TRUE(accepts_start_address(panel)); }

}  // namespace
}  // namespace tovek::app
