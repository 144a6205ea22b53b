/*
 * Drives allow_permission and permission_host_for through tables of inputs and expected answers.
 * The two functions form one path: permission_host_for turns a start address into a host, and
 * allow_permission compares such a host with the address a view is showing. Where the hosts match,
 * geolocation and user media are granted; the other kind is refused in every row. Absent or
 * unparsable input leads to refusal or to no host.
 */
#include "src/startup/permission_decision.hpp"

#include "tovek/build_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovek::app {
namespace {

const std::string host(build::panel_host);

// An empty view_uri means there is no current address, and an empty handler_host means a handler
// without a host. The three flags are the expected answers for one pair of inputs.
struct DecisionCase {
  const char* what;
  std::optional<std::string> view_uri;
  std::optional<std::string> handler_host;
  bool geolocation, user_media, other;
};

TEST(PermissionDecision, HostTimesRequestKind) {
  // Scheme and port play no part, so http, wss and :8443 match while a sub-domain does not. Two
  // missing hosts do not count as equal: about:blank with no handler host is still refused.
  const std::vector<DecisionCase> cases = {
      {"same host", "https://" + host + "/app/automation", host, true, true, false},
      {"same host over plain http", "http://" + host + "/", host, true, true, false},
      {"same host on another port", "https://" + host + ":8443/x", host, true, true, false},
      {"same host written in upper case", "https://" + std::string("APP.TOVEK.IO") + "/", "app.tovek.io", true,
       true, false},
      {"same host over a web socket", "wss://" + host + "/", host, true, true, false},
      {"no current address", std::nullopt, host, false, false, false},
      {"address does not parse", "not a url", host, false, false, false},
      {"address without a host", "about:blank", host, false, false, false},
      {"data address", "data:text/html,<p>", host, false, false, false},
      {"empty address", "", host, false, false, false},
      {"another host", "https://example.org/", host, false, false, false},
      {"sub-domain", "https://sub." + host + "/", host, false, false, false},
      {"panel host as a prefix", "https://" + host + ".example.org/", host, false, false, false},
      {"handler without a host", "https://" + host + "/", std::nullopt, false, false, false},
      {"neither has a host", "about:blank", std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The view points into the string held by the case, which outlives the calls. Naming the
    // optional type gives both branches of the conditional a common type.
    const auto uri = c.view_uri ? std::optional<std::string_view>(*c.view_uri) : std::nullopt;
    EXPECT_EQ(allow_permission(uri, c.handler_host, PermissionKind::Geolocation), c.geolocation);
    EXPECT_EQ(allow_permission(uri, c.handler_host, PermissionKind::UserMedia), c.user_media);
    EXPECT_EQ(allow_permission(uri, c.handler_host, PermissionKind::Other), c.other);
  }
}

TEST(PermissionDecision, HandlerHostFromStartAddress) {
  // Hosts come back as the URL parser writes them: lower case, without port, and in ASCII form.
  // Tabs and line breaks inside the scheme are skipped, but a blank is not, so "h ttps:" gives no
  // host. "http:relative" gives "relative" because the parser does not need the slashes after
  // http.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {std::string(build::panel_address), host},
      {"https://APP.Tovek.IO:444/x?y#z", "app.tovek.io"},
      {"http://Example.COM:81/", "example.com"},
      {"https://b\u00FCcher.example/", "xn--bcher-kva.example"},
      {"https://127.0.0.1/", "127.0.0.1"},
      {"HTTPS://APP.TOVEK.IO/", "app.tovek.io"},  // an upper-case scheme opens its page too
      {"Http://app.tovek.io/x", "app.tovek.io"},
      {"h\tt\ntp\rs://app.tovek.io/x", "app.tovek.io"},  // skipped by the URL parser as well
      {"ht\ttp", std::nullopt},
      {"h ttps://app.tovek.io/", std::nullopt},
      {"htt", std::nullopt},
      {"index.html", std::nullopt},
      {"httpx", std::nullopt},
      {"http://", std::nullopt},
      {"http:relative", "relative"},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(permission_host_for(address), expected);
  }
}

}  // namespace
}  // namespace tovek::app
