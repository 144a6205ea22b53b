#include "platform/shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>

#include "platform/acl/access_check.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/page_json.hpp"

namespace tovek::shell {

std::string_view bridge_world_script();

namespace {
constexpr const char* committed_key = "tovek-committed-address";
}  // namespace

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

std::optional<std::string> committed_address(WebKitWebView* view) {
  const auto* address =
      view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), committed_key)) : nullptr;
  return address ? std::optional<std::string>(address) : std::nullopt;
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

namespace {

// What both of a window's channel signals share: the window, and what its web view committed.
struct Handle {
  std::weak_ptr<Window> window;
  DocumentTracker documents;
};
using SharedHandle = std::shared_ptr<Handle>;

void free_handle(gpointer data, GClosure*) { delete static_cast<SharedHandle*>(data); }

std::vector<std::uint8_t> decode_base64(const std::string& text) {
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::vector<std::uint8_t> out(raw, raw + length);
  g_free(raw);
  return out;
}

// The id the page API writes first, for answering a call whose text cannot be read.
nlohmann::json leading_id(std::string_view text) {
  constexpr std::string_view head = R"({"id":)";
  if (!text.starts_with(head)) return nullptr;
  text.remove_prefix(head.size());
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ',')
    return nullptr;
  return id;
}

std::string too_deep_text() {
  return "command call nested deeper than " + std::to_string(max_page_json_depth) + " levels";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  Handle& handle = **static_cast<SharedHandle*>(data);
  auto window = handle.window.lock();
  JSCContext* context = jsc_value_get_context(message);
  // The bridge world sends the address of its document, a line feed (which no serialised address
  // holds), and the page API's call text.
  std::unique_ptr<char, decltype(&g_free)> raw(
      jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr, g_free);
  const std::string_view whole = raw ? std::string_view(raw.get()) : std::string_view();
  const auto line_end = whole.find('\n');
  const std::string_view address =
      line_end == std::string_view::npos ? std::string_view() : whole.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? whole : whole.substr(line_end + 1);

  auto parsed = read_page_json(text);
  nlohmann::json id = parsed && parsed->is_object() ? parsed->value("id", nlohmann::json()) : leading_id(text);
  // From here on every call is answered exactly once, through its channel.
  Reply answer(std::make_shared<Reply::Channel>(reply, context, std::move(id)));
  if (!window || !window->alive()) {
    answer.reject("window not found");
    return TRUE;
  }
  if (!parsed) {
    answer.reject(parsed.error() == PageJsonError::too_deep ? too_deep_text() : "malformed command call");
    return TRUE;
  }
  auto cmd = parsed->is_object() ? parsed->find("cmd") : parsed->end();
  if (!parsed->is_object() || cmd == parsed->end() || !cmd->is_string()) {
    answer.reject("malformed command call");
    return TRUE;
  }

  Call call;
  call.command = std::move(cmd->get_ref<std::string&>());
  call.reply = std::move(answer);
  if (auto bytes = parsed->find("bytes"); bytes != parsed->end() && bytes->is_string()) {
    call.body = decode_base64(bytes->get_ref<const std::string&>());
  } else if (auto args = parsed->find("args"); args != parsed->end()) {
    call.body = std::move(*args);
  } else {
    call.body = nlohmann::json::object();
  }
  call.window = window;
  call.app = &window->app();
  Bridge::route(window->app(), std::move(call), handle.documents, handle.documents.caller(address));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* address = webkit_web_view_get_uri(view);
  (*static_cast<SharedHandle*>(data))->documents.committed(address);
  g_object_set_data_full(G_OBJECT(view), committed_key, g_strdup(address), g_free);
}

}  // namespace

void Bridge::install(WebKitUserContentManager* content, WebKitWebView* view,
                     const std::shared_ptr<Window>& window) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      std::string(bridge_world_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tovekCall", bridge_world);
  auto handle = std::make_shared<Handle>(Handle{window, {}});
  g_signal_connect_data(content, "script-message-with-reply-received::tovekCall", G_CALLBACK(on_message),
                        new SharedHandle(handle), free_handle, GConnectFlags(0));
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new SharedHandle(handle), free_handle,
                        GConnectFlags(0));
}

void Bridge::route(App& app, Call call, const DocumentTracker& documents, const PageAddress& caller) {
  // Judged by the document that sent the call; a page without a readable address matches no grant.
  auto grants = judge_call(app.context().access_table, call.command, documents, caller, call.window->label());
  if (!grants) {
    call.reply.reject(acl::not_allowed_text(call.command));
    return;
  }
  call.grants = std::move(*grants);
  call.page_address = caller.text;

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
