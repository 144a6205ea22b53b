// The start-up sign-in: when any desktop shell of the platform holds the shared sign-in, the
// main window starts on a ticket hand-off address that signs its page in.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/signin_context.hpp"
#include "src/signin/outcome_words.hpp"

namespace tovek::signin {

// The flow with shared sign-in on: takes the current sign-out stamp as seen, then under
// `device.lock` refreshes the stored record's token pair, stores the rotated record and mints a
// ticket with the new access token. The hand-off address for the start address's path, or why
// not. A refused refresh or ticket deletes the record. Logs nothing.
std::expected<std::string, StartFailure> startup_handoff(SigninContext& ctx, std::string_view start_address);

// The main window's first address: the hand-off address, or a copy of the start address when
// shared sign-in is off or the flow fails. Logs one line saying which. Main thread, before any
// window exists; never fails.
std::string startup_signin(std::string_view start_address);

}  // namespace tovek::signin
