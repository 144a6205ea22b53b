/*
 * Turns an HTTP reply into its parsed JSON value or one failure kind, and gives each kind a fixed
 * name.
 */
#include "shared-signin/src/net/check_reply.hpp"

#include "shared-signin/src/json_reader.hpp"

namespace tovek::signin {

std::string_view to_string(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Rejected: return "rejected";
    case NetErrorKind::Unavailable: return "unavailable";
    case NetErrorKind::BadReply: return "bad-reply";
  }
  return "unavailable";
}

std::expected<nlohmann::json, NetErrorKind> check_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetErrorKind::Rejected);
  if (reply.status < 200 || reply.status > 299) return std::unexpected(NetErrorKind::Unavailable);
  // Must follow the status tests: post_json leaves this flag false for a 500 too, which would then
  // become BadReply.
  if (!reply.body_complete) return std::unexpected(NetErrorKind::BadReply);
  auto doc = read_json_document(reply.body);
  if (!doc) return std::unexpected(NetErrorKind::BadReply);
  // Repeated top-level keys go unreported; the last occurrence wins.
  return std::move(doc->value);
}

}  // namespace tovek::signin
