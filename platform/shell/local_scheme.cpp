/*
 * Serves the shell's own pages from the asset store under the local scheme, and sets how WebKit
 * treats that scheme. register_local_scheme installs serve as the handler; serve looks up the
 * bytes and passes them, or null for a missing page, to answer_scheme_request, which finishes the
 * request either way. The context travels as a raw pointer, so it must outlive the web context's
 * use of the handler.
 */
#include "platform/shell/local_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell/app.hpp"

namespace tovek::shell {

namespace {

// Suffixes are matched with case, so "/app.JS" falls through to the generic binary type.
const char* mime_type_for(std::string_view path) {
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Replaced before the lookup, so the root address also gets its content type from the ".html"
  // suffix.
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<std::vector<std::uint8_t>> bytes;
  // Only the shell's own host serves pages; anything else is not ours.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The added slash ends the host part, so a longer host that merely begins with the shell's own
  // does not match.
  if (context->asset_store && std::string_view(uri).starts_with(std::string(local_origin) + "/"))
    bytes = context->asset_store->get(path);
  if (!bytes) {
    answer_scheme_request(request, nullptr, nullptr);
    return;
  }
  // The bytes move to the heap because the body can be read after serve returns; the GBytes
  // deletes the vector with its last reference.
  auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
  answer_scheme_request(request, body, mime_type_for(path));
  // Gives up only serve's own reference; the stream built over the body holds another for as long
  // as it needs the bytes.
  g_bytes_unref(body);
}

}  // namespace

// The caller keeps its reference to the body. With a null body the content type is not read, so it
// may be null too.
void answer_scheme_request(WebKitURISchemeRequest* request, GBytes* body, const char* content_type) {
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void register_local_scheme(WebKitWebContext* web_context, const AppContext& context) {
  std::string scheme(local_scheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, const_cast<AppContext*>(&context),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Only pages of the scheme itself may frame, fetch or open its addresses: a remote page can
  // neither reach the local pages nor send the window there; the shell's own loads still can.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tovek::shell
