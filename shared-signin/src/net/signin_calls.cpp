/*
 * Wraps three HTTP calls that turn an access token into a ticket, a ticket into a client session,
 * and a refresh token into a sign-out. The first two run the same steps: post a JSON body, pass on
 * a transport error, let check_reply judge the reply, then pick out the members needed and answer
 * BadReply when one is missing or of the wrong type. The functions keep no state, so the caller
 * carries each result to the next call.
 */
#include "shared-signin/src/net/signin_calls.hpp"

#include "shared-signin/src/net/check_reply.hpp"

namespace tovek::signin {
namespace {

using nlohmann::json;

// The member `key` of `value` when it is a string.
const std::string* string_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  // Points into `value` without copying, so the result is usable only while that JSON value lives;
  // callers copy the string before they return.
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::expected<std::string, NetErrorKind> mint_ticket(SigninHttpClient& client, std::string_view access_token) {
  const json body = {{"panel", ticket_panel}};
  auto reply = client.post_json(ticket_path, body, access_token);
  if (!reply) return std::unexpected(reply.error());
  auto value = check_reply(*reply);
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_member(*value, "ticket");
  // A ticket of 15 bytes is a BadReply, one of 16 passes.
  if (ticket == nullptr || ticket->size() < min_ticket_bytes) {
    return std::unexpected(NetErrorKind::BadReply);
  }
  return *ticket;
}

std::expected<ClientSession, NetErrorKind> open_client_session(SigninHttpClient& client, std::string_view ticket) {
  const json body = {{"ticket", ticket}};
  // No access token goes along here, unlike in mint_ticket: the ticket in the body stands for the
  // user.
  auto reply = client.post_json(client_session_path, body);
  if (!reply) return std::unexpected(reply.error());
  auto value = check_reply(*reply);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(NetErrorKind::BadReply);
  const auto user = value->find("user");
  if (user == value->end()) return std::unexpected(NetErrorKind::BadReply);
  // `user` may be any JSON type; string_member answers null for a non-object, which the check
  // below turns into BadReply.
  const std::string* id = string_member(*user, "id");
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (id == nullptr || id->empty() || token == nullptr || refresh == nullptr) {
    return std::unexpected(NetErrorKind::BadReply);
  }
  return ClientSession{*id, *token, *refresh};
}

void send_sign_out(SigninHttpClient& client, std::string_view refresh_token) {
  const json body = {{"everywhere", true}, {"refreshToken", refresh_token}};
  (void)client.post_json(logout_path, body);
}

}  // namespace tovek::signin
