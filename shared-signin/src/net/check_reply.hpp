// The common reading of a sign-in reply.
#pragma once
#include <expected>

#include <nlohmann/json.hpp>

#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/net_error.hpp"

namespace tovek::signin {

// 401/403 → Rejected; other non-2xx → Unavailable; a 2xx whose body did not arrive in full or is
// not exactly one JSON value → BadReply; else the value.
std::expected<nlohmann::json, NetErrorKind> check_reply(const HttpReply& reply);

}  // namespace tovek::signin
