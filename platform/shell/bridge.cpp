#include "platform/shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>

#include "platform/acl/access_check.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/url/url.hpp"

namespace tovek::shell {

std::string_view bridge_world_script();

struct Reply::Channel {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  nlohmann::json id;
  std::atomic<bool> answered{false};

  Channel(WebKitScriptMessageReply* r, JSCContext* c, nlohmann::json call_id)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), id(std::move(call_id)) {}

  ~Channel() {
    // A call nobody answered must not leave the page's promise pending for ever.
    if (!answered.exchange(true)) send(envelope(false, "command dropped without a reply"));
    auto* r = reply;
    auto* c = context;
    post_to_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

  std::string envelope(bool ok, nlohmann::json value) const {
    nlohmann::json out{{"id", id}, {"ok", ok}};
    out[ok ? "value" : "error"] = std::move(value);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  void send(std::string text) {
    auto* r = webkit_script_message_reply_ref(reply);
    auto* c = JSC_CONTEXT(g_object_ref(context));
    post_to_main([r, c, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(c, text.c_str());
      webkit_script_message_reply_return_value(r, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

void Reply::resolve(nlohmann::json value) const {
  if (!channel_ || channel_->answered.exchange(true)) return;
  channel_->send(channel_->envelope(true, std::move(value)));
}

void Reply::reject(std::string message) const {
  if (!channel_ || channel_->answered.exchange(true)) return;
  channel_->send(channel_->envelope(false, std::move(message)));
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

namespace {

struct Handle {
  std::weak_ptr<Window> window;
};

std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::vector<std::uint8_t> out(raw, raw + length);
  g_free(raw);
  return out;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto window = static_cast<Handle*>(data)->window.lock();
  nlohmann::json parsed;
  if (window && jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    parsed = nlohmann::json::parse(raw, nullptr, false);
    g_free(raw);
  }
  if (!window || parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    // The bridge turns a non-text answer into a failure of the page's call.
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    return TRUE;
  }

  Call call;
  call.command = parsed["cmd"].get<std::string>();
  call.reply = Reply(std::make_shared<Reply::Channel>(reply, jsc_value_get_context(message),
                                                      parsed.value("id", nlohmann::json())));
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end() && bytes->is_string()) {
    call.body = decode_base64(bytes->get<std::string>()).value_or(std::vector<std::uint8_t>{});
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    call.body = std::move(*args);
  } else {
    call.body = nlohmann::json::object();
  }
  call.window = window;
  call.app = &window->app();
  Bridge::route(window->app(), std::move(call));
  return TRUE;
}

}  // namespace

void Bridge::install(WebKitUserContentManager* content, const std::shared_ptr<Window>& window) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      std::string(bridge_world_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tovekCall", bridge_world);
  g_signal_connect_data(content, "script-message-with-reply-received::tovekCall", G_CALLBACK(on_message),
                        new Handle{window}, [](gpointer data, GClosure*) { delete static_cast<Handle*>(data); },
                        GConnectFlags(0));
}

void Bridge::route(App& app, Call call) {
  const auto& table = app.context().access_table;
  // The view's address right now, on the main thread where the call arrived.
  const char* address = call.window->web_view() ? webkit_web_view_get_uri(call.window->web_view()) : nullptr;
  std::optional<url::Url> parsed;
  if (address) {
    if (auto u = url::parse(address)) parsed = std::move(*u);
  }
  // Pages the shell serves itself are local; every other page is judged by its address, and
  // a page without a readable address matches no grant.
  std::optional<std::vector<const acl::GrantEntry*>> grants;
  if (parsed) {
    auto origin = parsed->scheme == local_scheme ? acl::PageOrigin::local() : acl::PageOrigin::remote(*parsed);
    grants = acl::resolve(table, call.command, origin, call.window->label(), call.window->label());
  }
  if (!grants) {
    call.reply.reject(acl::not_allowed_text(call.command));
    return;
  }
  call.grants = std::move(*grants);

  std::string_view name = call.command;
  if (name.starts_with("plugin:")) {
    auto rest = name.substr(7);
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto group = rest.substr(0, bar);
      auto command = rest.substr(bar + 1);
      for (auto& [group_name, handler] : app.groups_)
        if (group_name == group && handler(app, command, call)) return;
    }
    call.reply.reject(not_found_text(call.command));
    return;
  }
  if (!app.handler_ || !app.handler_(call)) call.reply.reject(not_found_text(call.command));
}

void Bridge::deliver_event(Window& window, const std::string& message) {
  if (!window.web_view()) return;
  std::string script = "__tovekDeliver(" + nlohmann::json(message).dump() + ")";
  webkit_web_view_evaluate_javascript(window.web_view(), script.c_str(), -1, bridge_world, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace tovek::shell
