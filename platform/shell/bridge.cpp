#include "platform/shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "platform/acl/access_check.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/page_json.hpp"
#include "platform/text/ascii.hpp"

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

std::string call_too_long_text() {
  return "command call longer than " + std::to_string(max_call_message_length) + " characters";
}

std::expected<CallMessage, std::string> CallMessage::read(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::unexpected(std::string("malformed command call"));
  // The length is read before the text is copied out of the script engine: the bridge world
  // refuses a longer call itself, so one arrives here only if that check was passed by.
  JSCValue* length = jsc_value_object_get_property(message, "length");
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  g_object_unref(length);
  if (!(units <= static_cast<double>(max_call_message_length))) return std::unexpected(call_too_long_text());
  CallMessage out;
  out.raw_ = std::unique_ptr<char, void (*)(void*)>(jsc_value_to_string(message), g_free);
  // The address of the sending document, a line feed (which no serialised address holds), the
  // document's token, another line feed, and the page API's call text.
  std::string_view whole(out.raw_.get());
  const auto address_end = whole.find('\n');
  const auto token_end = address_end == std::string_view::npos ? address_end : whole.find('\n', address_end + 1);
  if (token_end == std::string_view::npos) return std::unexpected(std::string("malformed command call"));
  out.address = whole.substr(0, address_end);
  out.document = whole.substr(address_end + 1, token_end - address_end - 1);
  // The bridge world writes 32 hexadecimal digits; the token goes into each delivery's script.
  if (out.document.size() != 32 || !std::all_of(out.document.begin(), out.document.end(), text::is_ascii_alnum))
    return std::unexpected(std::string("malformed command call"));
  out.text = whole.substr(token_end + 1);
  return out;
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

std::string refusal_text(PageJsonError error) {
  switch (error) {
    case PageJsonError::too_deep: return too_deep_text();
    case PageJsonError::too_many_values:
      return "command call holds more than " + std::to_string(max_page_json_values) + " values";
    default: return "malformed command call";
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  Handle& handle = **static_cast<SharedHandle*>(data);
  auto window = handle.window.lock();
  JSCContext* context = jsc_value_get_context(message);
  auto read = CallMessage::read(message);
  const std::string_view text = read ? read->text : std::string_view();
  std::expected<nlohmann::json, PageJsonError> parsed = std::unexpected(PageJsonError::malformed);
  if (read) parsed = read_page_json(text);
  nlohmann::json id = parsed && parsed->is_object() ? parsed->value("id", nlohmann::json()) : leading_id(text);
  // From here on every call is answered exactly once, through its channel.
  Reply answer(std::make_shared<Reply::Channel>(reply, context, std::move(id)));
  if (!window || !window->alive()) {
    answer.reject("window not found");
    return TRUE;
  }
  if (!read) {
    answer.reject(read.error());
    return TRUE;
  }
  if (!parsed) {
    answer.reject(refusal_text(parsed.error()));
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
  call.document = std::string(read->document);
  call.app = &window->app();
  Bridge::route(window->app(), std::move(call), handle.documents, handle.documents.caller(read->address));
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

void Bridge::deliver_event(Window& window, std::string_view document, const std::string& message) {
  if (!window.web_view()) return;
  std::string script =
      "__tovekDeliver(" + nlohmann::json(document).dump() + "," + nlohmann::json(message).dump() + ")";
  webkit_web_view_evaluate_javascript(window.web_view(), script.c_str(), -1, bridge_world, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace tovek::shell
