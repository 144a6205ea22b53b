// Round-trip time of one page command through the whole shell path (page API, bridge world,
// access check, built-in group, reply) against a bare WebKit message handler that echoes the
// same payload. Both run in one process, in alternating rounds, and report median and p99.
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

constexpr int calls_per_round = 2000;
constexpr int rounds = 5;

// Makes `calls_per_round` calls one after the other. The page's clock has a resolution of 1 ms,
// so the time of each round trip is taken natively: the gap between two consecutive arrivals of
// a call at the native side is one whole round trip (reply to the page, promise, next call).
std::string timing_script() {
  return std::string(R"(
window.addEventListener('load', function () {
  window.__bench = async function () {
    for (var i = 0; i < )") + std::to_string(calls_per_round) + R"(; i++) await CALL;
    document.title = 'done';
  };
  document.title = 'ready';
});
)";
}

std::string with_call(std::string script, const char* call) {
  for (std::size_t at; (at = script.find("CALL")) != std::string::npos;) script.replace(at, 4, call);
  return script;
}

const char* shell_call = "window.__TOVEK_SHELL__.core.invoke('plugin:app|name', {})";
// The raw side sends what the page API sends and gets an envelope back, parsed alike.
const char* raw_call =
    "window.webkit.messageHandlers.echo.postMessage(JSON.stringify({id: i, cmd: 'plugin:app|name', args: {}}))"
    ".then(function (r) { return JSON.parse(r).value; })";

struct Runner {
  WebKitWebView* view;
  const char* handler;  // the script message handler its calls arrive at
  std::vector<gint64> arrivals;
  std::vector<double> all;  // round trips, ms
  bool ready = false;
};

std::vector<Runner*> runners;
int current = -1;
tovek::shell::App* the_app = nullptr;

gboolean on_arrival(GSignalInvocationHint* hint, guint, const GValue*, gpointer) {
  gint64 now = g_get_monotonic_time();
  const char* name = g_quark_to_string(hint->detail);
  if (current >= 0 && name && std::string_view(name) == runners[current]->handler)
    runners[current]->arrivals.push_back(now);
  return TRUE;
}
int round_index = 0;

void start_next();

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* runner = static_cast<Runner*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (!title) return;
  std::string text(title);
  if (text == "ready") {
    runner->ready = true;
    if (current < 0 && std::all_of(runners.begin(), runners.end(), [](Runner* r) { return r->ready; })) start_next();
    return;
  }
  if (text != "done") return;
  for (std::size_t i = 1; i < runner->arrivals.size(); ++i)
    runner->all.push_back(static_cast<double>(runner->arrivals[i] - runner->arrivals[i - 1]) / 1000.0);
  start_next();
}

void start_next() {
  ++current;
  if (current == static_cast<int>(runners.size())) {
    current = 0;
    if (++round_index == rounds) {
      the_app->exit(0);
      return;
    }
  }
  runners[current]->arrivals.clear();
  webkit_web_view_evaluate_javascript(runners[current]->view, "document.title = 'run'; window.__bench();", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* raw = jsc_value_to_string(message);
  auto call = nlohmann::json::parse(raw);
  g_free(raw);
  nlohmann::json envelope{{"id", call["id"]}, {"ok", true}, {"value", "Tovek-automation"}};
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), envelope.dump().c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

double percentile(std::vector<double> v, double p) {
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
  tovek::shell::Builder builder;
  builder.setup([&](tovek::shell::App& app) -> std::expected<void, std::string> {
    tovek::shell::WindowOptions options;
    options.label = "main";
    options.first_page = tovek::shell::LocalPage{"index.html"};
    options.init_script = with_call(timing_script(), shell_call);
    auto window = app.create_window(options);
    if (!window) return std::unexpected(window.error());
    shell_runner.view = (*window)->web_view();
    g_signal_connect(shell_runner.view, "notify::title", G_CALLBACK(on_title), &shell_runner);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = with_call(timing_script(), raw_call);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), nullptr);
    raw_runner.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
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
  g_signal_add_emission_hook(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
                             0, on_arrival, nullptr, nullptr);
  g_timeout_add_seconds(120, [](gpointer) -> gboolean {
    std::fprintf(stderr, "benchmark timed out\n");
    std::exit(1);
  }, nullptr);
  (*app)->run();

  double shell_median = percentile(shell_runner.all, 0.5), raw_median = percentile(raw_runner.all, 0.5);
  double shell_p99 = percentile(shell_runner.all, 0.99), raw_p99 = percentile(raw_runner.all, 0.99);
  std::printf("%zu calls each, %d alternating rounds\n", shell_runner.all.size(), rounds);
  std::printf("%-28s %10s %10s\n", "", "median ms", "p99 ms");
  std::printf("%-28s %10.3f %10.3f\n", "shell (plugin:app|name)", shell_median, shell_p99);
  std::printf("%-28s %10.3f %10.3f\n", "raw WebKit echo", raw_median, raw_p99);
  std::printf("ratio median %.2f (target <= 1.3: %s), shell p99 %.3f ms (target <= 2 ms: %s)\n",
              shell_median / raw_median, shell_median / raw_median <= 1.3 ? "met" : "missed", shell_p99,
              shell_p99 <= 2.0 ? "met" : "missed");
  return 0;
}
