#include "platform/shell/credentials.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace tovek::shell {

namespace {

gboolean refuse(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  // The realm is the server's text; only where the request came from goes to the log.
  const char* host = webkit_authentication_request_get_host(request);
  std::fprintf(stderr, "password prompt refused: %s:%u\n", host ? host : "(no host)",
               webkit_authentication_request_get_port(request));
  std::fflush(stderr);
  // Going on without credentials, so the page gets the server's refusal instead of a failed load.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

}  // namespace

void refuse_credential_requests(WebKitWebView* view) {
  g_signal_connect(view, "authenticate", G_CALLBACK(refuse), nullptr);
}

}  // namespace tovek::shell
