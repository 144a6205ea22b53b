// Serves the application's local pages under the shell's own secure scheme.
#pragma once

#include "platform/shell/app_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GBytes GBytes;

namespace tovek::shell {

// The context must outlive the web context.
void register_local_scheme(WebKitWebContext* web_context, const AppContext& context);

// Answers a request of one of the shell's schemes: with `body` (none: "no such page") and its
// content type. Takes no reference of its own on `body`.
void answer_scheme_request(WebKitURISchemeRequest* request, GBytes* body, const char* content_type);

}  // namespace tovek::shell
