// The platform's refresh call: a stored refresh token in, a new token pair out.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/net_error.hpp"

namespace tovek::signin {

inline constexpr std::string_view refresh_path = "/api/auth/refresh";

struct RefreshedTokens {
  std::string token;          // the new access token
  std::string refresh_token;  // the new refresh token
};

// A 2xx reply's value: an object whose `token` and `refreshToken` are strings (either may be
// empty), copied as they are; BadReply otherwise.
std::expected<RefreshedTokens, NetErrorKind> read_refresh_reply(const nlohmann::json& value);

// POST /api/auth/refresh {"refreshToken":..}.
std::expected<RefreshedTokens, NetErrorKind> refresh_tokens(SigninHttpClient& client,
                                                            std::string_view refresh_token);

}  // namespace tovek::signin
