// How a failed sign-in call becomes the outcome that the page, the log and the command line see.
#pragma once
#include <cstdint>
#include <string_view>

#include "shared-signin/src/net/net_error.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace tovek::signin {

// The mint and adopt jobs: Rejected → "refused", Unavailable → "unavailable",
// BadReply → "bad-reply".
SigninError signin_error_for(NetErrorKind kind);

// Why the start-up sign-in did not hand a ticket over.
enum class StartFailure : std::uint8_t {
  NoRecord = 0,
  Refused = 1,
  Offline = 2,
  Busy = 3,
  NoVault = 4,
};

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view start_failure_word(StartFailure failure);

// The start-up sign-in: Rejected → Refused; anything else → Offline.
StartFailure start_failure_for(NetErrorKind kind);

}  // namespace tovek::signin
