// Downloads: only the application's own remote pages may save files, and only files from
// its own https hosts; each lands under a free, visible name in the user's download folder.
#pragma once

#include "platform/shell/app_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovek::shell {

// The context must outlive the web context.
void guard_downloads(WebKitWebContext* web_context, const AppContext& context);

}  // namespace tovek::shell
