// The floor the installer streaming is measured against: one GTK window with one WebKit view
// whose page talks to a single script message handler, "echo". Each call arrives as the same
// text the shell's command channel gets (JSON with an id, a command name and its arguments);
// it is parsed natively as the shell does and answered with a small envelope carrying the
// running count of characters received, so the page can chain its calls just as it does
// with the update commands. With --text-only it skips the parse and counts the whole text:
// the channel's own cost, without reading the call.
//
//     bench_update_bare [--text-only] ADDRESS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

std::uint64_t received = 0;
bool text_only = false;

gboolean on_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* raw = jsc_value_to_string(message);
  nlohmann::json envelope{{"id", nullptr}, {"ok", false}, {"error", "malformed call"}};
  if (text_only) {
    received += std::char_traits<char>::length(raw);
    envelope = {{"id", nullptr}, {"ok", true}, {"value", received}};
  } else if (auto call = nlohmann::json::parse(raw, nullptr, false); call.is_object()) {
    const auto& data = call["args"]["data"];
    if (data.is_string()) received += data.get_ref<const std::string&>().size();
    envelope = {{"id", call["id"]}, {"ok", true}, {"value", received}};
  }
  g_free(raw);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), envelope.dump().c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  text_only = argc == 3 && std::string_view(argv[1]) == "--text-only";
  if (argc != 2 + text_only) {
    std::fprintf(stderr, "usage: %s [--text-only] ADDRESS\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[argc - 1]);
  gtk_main();
  return 0;
}
