// Serves the application's local pages under the shell's own secure scheme.
#pragma once

#include "platform/shell/app_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovek::shell {

// The context must outlive the web context.
void register_local_scheme(WebKitWebContext* web_context, const AppContext& context);

}  // namespace tovek::shell
