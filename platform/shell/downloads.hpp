// Downloads: only the application's own remote pages may save files, and only files from
// its own https hosts; each lands under a free, visible name in the user's download folder.
#pragma once

#include "platform/shell/app_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovek::shell {

// The context must outlive the web context.
void guard_downloads(WebKitWebContext* web_context, const AppContext& context);

// Removes the temporary files of this process's downloads under way (never a saved file): for a
// way out that the engine's network process may not outlive. Safe from any thread.
void remove_partial_downloads();

}  // namespace tovek::shell
