// Round-trip time of one page command through the whole shell path (page API, bridge world,
// access check, built-in group, reply) against a bare WebKit message handler that gets the
// same payload. Both run in one process, in alternating rounds, for a table of payloads; the
// first round of each payload warms up and is dropped. Ends with one line a payload:
// `ratio <payload> <shell median / bare median>`, then its targets and whether they are met.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/app_context_builder.hpp"
#include "platform/shell/app.hpp"

namespace {

struct Payload {
  const char* name;
  int calls;  // per round; fewer for large payloads so that every round takes about as long
};

const Payload payloads[] = {
    {"empty", 2000},        {"string-1KB", 2000}, {"string-100KB", 300}, {"string-1MB", 40},
    {"objects-100KB", 150}, {"objects-1MB", 20},  {"bytes-1MB", 40},
};
constexpr int rounds = 6;  // the first is the warm-up

// The page side: builds the payload once, then makes `calls` calls one after the other. The
// page's clock has a resolution of 1 ms, so the time of each round trip is taken natively: the
// gap between two consecutive arrivals of a call is one whole round trip (reply to the page,
// promise, next call).
std::string timing_script(const char* call) {
  std::string script = R"(
(function () {
  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function objects(size) {
    var list = [], length = 2;
    for (var k = 0; length < size; k++) {
      var item = {i: k, v: 'x' + k};
      list.push(item);
      length += JSON.stringify(item).length + 1;
    }
    return list;
  }
  function payload(kind) {
    switch (kind) {
      case 'empty': return undefined;
      case 'string-1KB': return 'x'.repeat(1024);
      case 'string-100KB': return 'x'.repeat(100 * 1024);
      case 'string-1MB': return 'x'.repeat(1024 * 1024);
      case 'objects-100KB': return objects(100 * 1024);
      case 'objects-1MB': return objects(1024 * 1024);
      case 'bytes-1MB':
        var bytes = new Uint8Array(1024 * 1024);
        for (var b = 0; b < bytes.length; b++) bytes[b] = b & 255;
        return bytes;
    }
  }
  window.addEventListener('load', function () {
    window.__bench = async function (kind, calls) {
      var P = payload(kind), bytes = P instanceof Uint8Array;
      for (var i = 0; i < calls; i++) await CALL;
      document.title = 'done ' + Math.random();
    };
    document.title = 'ready';
  });
  window.__toBase64 = toBase64;
})();
)";
  for (std::size_t at; (at = script.find("CALL")) != std::string::npos;) script.replace(at, 4, call);
  return script;
}

const char* shell_call =
    "window.__TOVEK_SHELL__.core.invoke('plugin:app|name', bytes ? P : P === undefined ? {} : {payload: P})";
// The bare side sends what a page would send over the bare channel and gets an envelope back,
// parsed alike.
const char* raw_call =
    "window.webkit.messageHandlers.echo.postMessage(JSON.stringify(bytes"
    " ? {id: i, cmd: 'plugin:app|name', bytes: window.__toBase64(P)}"
    " : {id: i, cmd: 'plugin:app|name', args: P === undefined ? {} : {payload: P}}))"
    ".then(function (r) { return JSON.parse(r).value; })";

struct Runner {
  WebKitWebView* view;
  const char* handler;  // the script message handler its calls arrive at
  std::vector<gint64> arrivals;
  std::vector<std::vector<double>> by_payload;  // round trips, ms, of the measured rounds
  bool ready = false;
};

std::vector<Runner*> runners;
int current = -1;  // runner
int payload_index = 0;
int round_index = 0;
tovek::shell::App* the_app = nullptr;

gboolean on_arrival(GSignalInvocationHint* hint, guint, const GValue*, gpointer) {
  gint64 now = g_get_monotonic_time();
  const char* name = g_quark_to_string(hint->detail);
  if (current >= 0 && name && std::string_view(name) == runners[current]->handler)
    runners[current]->arrivals.push_back(now);
  return TRUE;
}

void start_next();

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* runner = static_cast<Runner*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (!title) return;
  std::string text(title);
  if (text == "ready") {
    runner->ready = true;
    if (current < 0 && std::all_of(runners.begin(), runners.end(), [](Runner* r) { return r->ready; }))
      start_next();
    return;
  }
  if (!text.starts_with("done")) return;
  if (round_index > 0) {
    auto& into = runner->by_payload[static_cast<std::size_t>(payload_index)];
    for (std::size_t i = 1; i < runner->arrivals.size(); ++i)
      into.push_back(static_cast<double>(runner->arrivals[i] - runner->arrivals[i - 1]) / 1000.0);
  }
  start_next();
}

void start_next() {
  if (++current == static_cast<int>(runners.size())) {
    current = 0;
    if (++round_index == rounds) {
      round_index = 0;
      if (++payload_index == static_cast<int>(std::size(payloads))) {
        the_app->exit(0);
        return;
      }
    }
  }
  runners[current]->arrivals.clear();
  const Payload& p = payloads[payload_index];
  std::string script =
      std::string("document.title = 'run'; window.__bench('") + p.name + "', " + std::to_string(p.calls) + ");";
  webkit_web_view_evaluate_javascript(runners[current]->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* raw = jsc_value_to_string(message);
  auto call = nlohmann::json::parse(raw);
  g_free(raw);
  std::vector<guchar> body;
  if (auto bytes = call.find("bytes"); bytes != call.end()) {
    gsize length = 0;
    guchar* decoded = g_base64_decode(bytes->get_ref<const std::string&>().c_str(), &length);
    body.assign(decoded, decoded + length);
    g_free(decoded);
  }
  nlohmann::json envelope{{"id", call["id"]}, {"ok", true}, {"value", "Tovek-automation"}};
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), envelope.dump().c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  auto context = tovek::context::build_app_context(tovek::context::make_asset_store());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  Runner shell_runner{nullptr, "tovekCall"}, raw_runner{nullptr, "echo"};
  for (Runner* r : {&shell_runner, &raw_runner}) r->by_payload.resize(std::size(payloads));
  tovek::shell::Builder builder;
  builder.setup([&](tovek::shell::App& app) -> std::expected<void, std::string> {
    tovek::shell::WindowOptions options;
    options.label = "main";
    options.first_page = tovek::shell::LocalPage{"index.html"};
    options.init_script = timing_script(shell_call);
    auto window = app.create_window(options);
    if (!window) return std::unexpected(window.error());
    shell_runner.view = (*window)->web_view();
    g_signal_connect(shell_runner.view, "notify::title", G_CALLBACK(on_title), &shell_runner);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = timing_script(raw_call);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), nullptr);
    raw_runner.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* raw_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(raw_window), GTK_WIDGET(raw_runner.view));
    gtk_widget_show_all(raw_window);
    g_signal_connect(raw_runner.view, "notify::title", G_CALLBACK(on_title), &raw_runner);
    webkit_web_view_load_html(raw_runner.view, "<html><body></body></html>", "tovek-bench://raw/");
    runners = {&shell_runner, &raw_runner};
    return {};
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  the_app = app->get();
  g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);  // so that its signals are known
  g_signal_add_emission_hook(
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0, on_arrival,
      nullptr, nullptr);
  g_timeout_add_seconds(
      600,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "benchmark timed out\n");
        std::exit(1);
      },
      nullptr);
  (*app)->run();

  std::printf("%d measured rounds a payload after one warm-up round, shell and bare alternating\n", rounds - 1);
  std::printf("%-14s %7s %12s %10s %12s %10s %7s\n", "payload", "calls", "shell med ms", "shell p99",
              "bare med ms", "bare p99", "ratio");
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::size(payloads); ++i) {
    const auto& s = shell_runner.by_payload[i];
    const auto& r = raw_runner.by_payload[i];
    double sm = percentile(s, 0.5), rm = percentile(r, 0.5);
    ratios.push_back(rm > 0 ? sm / rm : 0);
    std::printf("%-14s %7zu %12.3f %10.3f %12.3f %10.3f %7.2f\n", payloads[i].name, s.size(), sm,
                percentile(s, 0.99), rm, percentile(r, 0.99), ratios.back());
  }
  for (std::size_t i = 0; i < std::size(payloads); ++i)
    std::printf("ratio %s %.2f\n", payloads[i].name, ratios[i]);

  // Targets: the shell's whole path costs at most 30 % over the bare channel for every payload,
  // and a small call stays under 2 ms even at the 99th percentile.
  constexpr double max_ratio = 1.3;
  constexpr double max_empty_p99_ms = 2.0;
  const auto worst = std::max_element(ratios.begin(), ratios.end());
  const auto worst_name = payloads[worst - ratios.begin()].name;
  const double empty_p99 = percentile(shell_runner.by_payload[0], 0.99);
  std::printf("target: shell/bare median ratio <= %.1f for every payload: %s (highest %.2f, %s)\n", max_ratio,
              *worst <= max_ratio ? "met" : "NOT met", *worst, worst_name);
  std::printf("target: shell p99 of the %s call <= %.0f ms: %s (%.3f ms)\n", payloads[0].name, max_empty_p99_ms,
              empty_p99 <= max_empty_p99_ms ? "met" : "NOT met", empty_p99);
  return 0;
}
