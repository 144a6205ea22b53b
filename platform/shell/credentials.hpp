// Password prompts: the shell shows no address bar, so the user could not tell who asks;
// every HTTP credential request goes on without credentials, so the page gets the server's refusal.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace tovek::shell {

void refuse_credential_requests(WebKitWebView* view);

}  // namespace tovek::shell
