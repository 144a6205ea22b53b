/*
 * Trades a refresh token for a new pair in three steps: the post, check_reply on what came back,
 * and a check of the value's shape. A failure in one step ends the call and passes its
 * NetErrorKind up unchanged.
 */
#include "src/signin/refresh_tokens.hpp"

#include "shared-signin/src/net/check_reply.hpp"

namespace tovek::signin {

std::expected<RefreshedTokens, NetErrorKind> read_refresh_reply(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(NetErrorKind::BadReply);
  const auto token = value.find("token");
  const auto refresh = value.find("refreshToken");
  // Each end() test stands before its is_string, because an end iterator must not be dereferenced.
  // {"token":"a"} alone gives BadReply.
  if (token == value.end() || !token->is_string() || refresh == value.end() || !refresh->is_string()) {
    return std::unexpected(NetErrorKind::BadReply);
  }
  return RefreshedTokens{token->get<std::string>(), refresh->get<std::string>()};
}

std::expected<RefreshedTokens, NetErrorKind> refresh_tokens(SigninHttpClient& client,
                                                            std::string_view refresh_token) {
  const nlohmann::json body = {{"refreshToken", refresh_token}};
  auto reply = client.post_json(refresh_path, body);
  if (!reply) return std::unexpected(reply.error());
  auto value = check_reply(*reply);
  if (!value) return std::unexpected(value.error());
  return read_refresh_reply(*value);
}

}  // namespace tovek::signin
