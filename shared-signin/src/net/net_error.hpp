// The outcome kind of a failed sign-in HTTP call.
#pragma once
#include <cstdint>
#include <string_view>

namespace tovek::signin {

enum class NetErrorKind : std::uint8_t {
  Rejected = 0,     // status 401 or 403
  Unavailable = 1,  // not sent, no reply head in time, or another status outside 2xx
  BadReply = 2,     // a 2xx reply whose body is late, not one JSON value, or lacks a member
};

std::string_view to_string(NetErrorKind kind);

}  // namespace tovek::signin
