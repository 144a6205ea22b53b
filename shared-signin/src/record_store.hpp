// The shared record as the secret store holds it.
#pragma once
#include <expected>
#include <optional>

#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signin_context.hpp"

namespace tovek::signin {

// A valid record; none when there is no item or its text is not a valid record (both mean
// signed out); or the store's failure. Takes no lock and logs nothing.
std::expected<std::optional<SharedRecord>, StoreError> load_shared_record(const StoreSpec& store);
std::expected<std::optional<SharedRecord>, StoreError> load_shared_record(const SigninContext& ctx);

}  // namespace tovek::signin
