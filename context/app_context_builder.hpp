// Builds the application's configuration record for the window shell.
#pragma once
#include <expected>
#include <string>

#include "context/asset_store.hpp"
#include "platform/shell/app_context.hpp"

namespace tovek::context {

// Everything is fixed but the store of local pages, which is moved in. Fails only when the
// version text or a pattern of the access table does not compile (the error says which);
// the caller reports it and ends the program.
std::expected<shell::AppContext, std::string> build_app_context(AssetStore asset_store);

}  // namespace tovek::context
