// The blocking HTTPS client of one sign-in operation: connect time-out 4 s, 8 s from sending to
// the reply head, 8 s more for a 2xx body; system CA certificates, proxies from the environment,
// redirects followed within the platform origin only (same scheme, host and port).
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared-signin/src/net/net_error.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {

inline constexpr std::string_view signin_user_agent = "TovekDesktop-Signin/0.1.0";
inline constexpr std::chrono::milliseconds signin_connect_timeout{4000};
inline constexpr std::chrono::milliseconds signin_total_timeout{8000};
// Sign-in replies are a few hundred bytes; a body beyond this is not read in full.
inline constexpr std::size_t max_reply_body_bytes = 1024 * 1024;

// A received reply. For a status outside 2xx the body is not read.
struct HttpReply {
  long status = 0;
  bool body_complete = false;  // the whole body arrived before its deadline
  std::string body;
};

class SigninHttpClient {
 public:
  struct Settings {
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::chrono::milliseconds total_timeout;  // to the reply head, and again for the body
    std::optional<std::string> user_agent;
  };

  SigninHttpClient(SigninHttpClient&&) noexcept;
  SigninHttpClient& operator=(SigninHttpClient&&) noexcept;
  ~SigninHttpClient();

  // POSTs `body` (compact JSON, keys in ascending byte order) to origin + path, with an
  // "Authorization: Bearer" header when a token is given. Unavailable when the request cannot
  // be formed or sent, no reply head arrives in time, or a redirect leads off the origin.
  std::expected<HttpReply, NetErrorKind> post_json(std::string_view path, const nlohmann::json& body,
                                                   std::optional<std::string_view> bearer_token = {});

  const std::string& origin() const;
  const Settings& settings() const;
  // False only when not even the fallback client could be made; every call is then Unavailable.
  bool usable() const;

 private:
  struct Impl;
  explicit SigninHttpClient(std::unique_ptr<Impl> impl);
  friend SigninHttpClient signin_http_client(std::string_view origin);
  std::unique_ptr<Impl> impl_;
};

// The client for `origin` (scheme and host, no trailing slash). When the settings above cannot be
// applied, a client with the HTTP library's defaults (30 s total, no user agent) is made instead.
SigninHttpClient signin_http_client(std::string_view origin = build::platform_origin);

// The request body text: one compact JSON object, members in ascending byte order of their keys.
std::string request_body_text(const nlohmann::json& body);

// True when every byte can stand in an HTTP header value (visible ASCII, blank, tab, obs-text).
bool is_valid_header_value(std::string_view value);

}  // namespace tovek::signin
