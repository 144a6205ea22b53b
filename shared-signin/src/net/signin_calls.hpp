// The platform's sign-in calls: access token → ticket, ticket → client session, and sign-out
// everywhere.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/net_error.hpp"

namespace tovek::signin {

inline constexpr std::string_view ticket_path = "/api/sso/ticket";
inline constexpr std::string_view client_session_path = "/api/sso/client-session";
inline constexpr std::string_view logout_path = "/api/auth/logout";
inline constexpr std::string_view ticket_panel = "wevo-desktop";
inline constexpr std::size_t min_ticket_bytes = 16;

struct ClientSession {
  std::string user_id;  // never empty
  std::string token;
  std::string refresh_token;
};

// POST /api/sso/ticket {"panel":"wevo-desktop"} with the access token as bearer: the ticket.
std::expected<std::string, NetErrorKind> mint_ticket(SigninHttpClient& client, std::string_view access_token);

// POST /api/sso/client-session {"ticket":..}: the user and its token pair.
std::expected<ClientSession, NetErrorKind> open_client_session(SigninHttpClient& client, std::string_view ticket);

// POST /api/auth/logout {"everywhere":true,"refreshToken":..}; the outcome is dropped.
void send_sign_out(SigninHttpClient& client, std::string_view refresh_token);

}  // namespace tovek::signin
