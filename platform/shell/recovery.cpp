#include "platform/shell/recovery.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>

#include "platform/shell/bridge.hpp"
#include "platform/shell/local_scheme.hpp"
#include "platform/url/url.hpp"

namespace tovek::shell {

namespace {

constexpr const char* recovery_key = "tovek-recovery";
constexpr unsigned first_retry_delay = 2, longest_retry_delay = 60;
// A process that dies this often within the span is not started again by itself.
constexpr std::size_t crash_limit = 3;
constexpr gint64 crash_span_us = gint64{60} * G_USEC_PER_SEC;

struct PageName {
  ErrorPage page;
  std::string_view path;
};
constexpr PageName page_names[] = {
    {ErrorPage::Unreachable, "/unreachable"},
    {ErrorPage::Failed, "/failed"},
    {ErrorPage::Crashed, "/crashed"},
    {ErrorPage::Certificate, "/certificate"},
};
constexpr std::string_view retry_path = "/retry";

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  return out;
}

// Scheme, host and port only: an address may carry a ticket in its query.
std::string origin_for_log(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed ? parsed->origin() : "an unparsable address";
}

// A page that the access table grants commands to; an engine error page for it would carry its
// origin, and its load is worth trying again.
bool is_granted_page(const App& app, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || parsed->scheme != "https") return false;
  const auto origin = acl::PageOrigin::remote(*parsed);
  for (const auto& [key, grants] : app.context().access_table.allowed)
    for (const auto& grant : grants)
      if (!grant.origin.is_local() && grant.origin.admits(origin)) return true;
  return false;
}

const ErrorPageTexts& texts_of(const App& app) {
  static const ErrorPageTexts defaults;
  auto registered = app.state<ErrorPageTexts>();
  return registered ? *registered : defaults;
}

struct Recovery;
Recovery* recovery_of(WebKitWebView* view);

// One web view's recovery; lives as long as the view (main thread only).
struct Recovery {
  App* app;
  std::string label;
  WebKitWebView* view;
  std::deque<gint64> crashes;                 // when the content process died, recent ones only
  std::optional<std::string> failed_address;  // tried again while an error page shows
  std::string last_address;                   // the last page committed that was not an error page
  std::optional<std::string> replacing;       // a load the shell began over whatever shows, until a commit
  unsigned delay = 0;                         // seconds of the present wait; 0 before a failure
  guint timer = 0;
  gulong network_changed = 0;

  ~Recovery() {
    stop_trying();
    if (network_changed) g_signal_handler_disconnect(g_network_monitor_get_default(), network_changed);
  }

  void stop_trying() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  // The page loaded: the next fault starts from the shortest wait again.
  void recovered() {
    stop_trying();
    failed_address.reset();
    delay = 0;
  }

  void show(ErrorPage page) {
    const std::string address = error_page_address(page);
    // Loaded later: the engine finishes the failed load after its signal returns.
    later([address](WebKitWebView* view) {
      // A load begun over the failed one since then wins; it has its own failure if it fails.
      if (auto* self = recovery_of(view); self && self->replacing) return;
      auto committed = committed_address(view);
      if (!committed || *committed != address) webkit_web_view_load_uri(view, address.c_str());
    });
  }

  void try_again() {
    stop_trying();
    if (failed_address) webkit_web_view_load_uri(view, failed_address->c_str());
  }

  void later(std::function<void(WebKitWebView*)> fn) {
    struct Later {
      GWeakRef view;
      std::function<void(WebKitWebView*)> fn;
    };
    auto* job = new Later{{}, std::move(fn)};
    g_weak_ref_init(&job->view, view);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
          auto* job = static_cast<Later*>(data);
          if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&job->view))) {
            job->fn(view);
            g_object_unref(view);
          }
          return G_SOURCE_REMOVE;
        },
        job,
        +[](gpointer data) {
          auto* job = static_cast<Later*>(data);
          g_weak_ref_clear(&job->view);
          delete job;
        });
  }

  void unreachable(const char* address, const GError* error) {
    replacing.reset();
    failed_address = address;
    delay = delay == 0 ? first_retry_delay : next_retry_delay(delay);
    std::fprintf(stderr, "page of %s in window %s cannot be reached (%s); trying again in %u s\n",
                 origin_for_log(address).c_str(), label.c_str(), error ? error->message : "no reason given",
                 delay);
    stop_trying();
    timer = g_timeout_add_seconds(
        delay,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Recovery*>(data);
          self->timer = 0;
          self->try_again();
          return G_SOURCE_REMOVE;
        },
        this);
    if (!network_changed)
      network_changed =
          g_signal_connect(g_network_monitor_get_default(), "network-changed",
                           G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                             auto* self = static_cast<Recovery*>(data);
                             // Only while the unreachable page waits; a try already on its way is not doubled.
                             if (!available || !self->timer || !self->failed_address) return;
                             std::fprintf(stderr, "network changed; trying the page of %s in window %s again\n",
                                          origin_for_log(*self->failed_address).c_str(), self->label.c_str());
                             self->try_again();
                           }),
                           this);
    show(ErrorPage::Unreachable);
  }

  // A failure that is not tried again by itself: the user may, with the same checks.
  void failed_for_good(const char* address, ErrorPage page, const char* why) {
    stop_trying();
    replacing.reset();
    failed_address = address;
    delay = 0;
    std::fprintf(stderr, "page of %s in window %s failed to load (%s); not tried again\n",
                 origin_for_log(address).c_str(), label.c_str(), why);
    show(page);
  }
};

Recovery* recovery_of(WebKitWebView* view) {
  return static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), recovery_key));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* address, GError* error, gpointer data) {
  auto& self = *static_cast<Recovery*>(data);
  if (!address || error_page_of(address) || !is_granted_page(*self.app, address)) return FALSE;
  switch (classify_load_error(error)) {
    case LoadFault::None: return FALSE;
    case LoadFault::Network: self.unreachable(address, error); break;
    case LoadFault::Certificate: self.failed_for_good(address, ErrorPage::Certificate, error->message); break;
    case LoadFault::Other: self.failed_for_good(address, ErrorPage::Failed, error->message); break;
  }
  return TRUE;
}

gboolean on_tls_failed(WebKitWebView*, const char* address, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer data) {
  auto& self = *static_cast<Recovery*>(data);
  if (!address || !is_granted_page(*self.app, address)) return FALSE;
  // No exception is ever made for the certificate: the page stays unloaded.
  self.failed_for_good(address, ErrorPage::Certificate, "certificate not trusted");
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& self = *static_cast<Recovery*>(data);
  self.replacing.reset();
  const char* address = webkit_web_view_get_uri(view);
  if (!address || error_page_of(address)) return;
  self.last_address = address;
  self.recovered();
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the shell's own doing
  auto& self = *static_cast<Recovery*>(data);
  const gint64 now = g_get_monotonic_time();
  while (!self.crashes.empty() && now - self.crashes.front() > crash_span_us) self.crashes.pop_front();
  self.crashes.push_back(now);
  // The document that was showing; its pending calls went with it. A load begun over it is the
  // one to load again: the document it replaces must not come back.
  auto committed = committed_address(view);
  const char* shown = webkit_web_view_get_uri(view);
  std::string address = self.replacing ? *self.replacing : committed ? *committed : shown ? shown : "";
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  if (self.crashes.size() >= crash_limit) {
    std::fprintf(stderr, "web content process of window %s %s %zu times within a minute; not loading again\n",
                 self.label.c_str(), why, self.crashes.size());
    self.stop_trying();
    if (!error_page_of(address)) self.failed_address = address;
    self.delay = 0;
    // Always a new document: the old one went with its process.
    self.later([](WebKitWebView* view) {
      webkit_web_view_load_uri(view, error_page_address(ErrorPage::Crashed).c_str());
    });
    return;
  }
  std::fprintf(stderr, "web content process of window %s %s; loading its page again\n", self.label.c_str(), why);
  if (address.empty()) return;
  self.later([address](WebKitWebView* view) { webkit_web_view_load_uri(view, address.c_str()); });
}

void reload(Recovery& self) {
  // The engine would reload the document that a load begun over it is to replace; that load
  // is begun again, a new document also where only its fragment differs.
  if (self.replacing) {
    if (auto window = self.app->window(self.label)) (void)window->navigate_to_new_document(*self.replacing);
    return;
  }
  auto committed = committed_address(self.view);
  if (!committed || !error_page_of(*committed)) {
    webkit_web_view_reload(self.view);
    return;
  }
  // An error page reached through the history has no failure of its own: the page shown before.
  if (!self.failed_address && !self.last_address.empty()) self.failed_address = self.last_address;
  if (self.failed_address)
    self.try_again();
  else
    webkit_web_view_reload(self.view);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!target || std::string_view(target) != std::string(error_origin) + std::string(retry_path)) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Only the error page's own button; nothing else can reach the scheme.
  auto committed = committed_address(view);
  if (committed && error_page_of(*committed)) reload(*static_cast<Recovery*>(data));
  return TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool f5 = event->keyval == GDK_KEY_F5 && (mods & ~GDK_SHIFT_MASK & ~GDK_CONTROL_MASK) == 0;
  const bool ctrl_r =
      (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && (mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
  if (!f5 && !ctrl_r) return FALSE;
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (!view) return FALSE;
  if (auto* self = recovery_of(view)) reload(*self);
  g_object_unref(view);
  return TRUE;
}

void serve_error_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto page = uri ? error_page_of(uri) : std::nullopt;
  if (!page) {
    answer_scheme_request(request, nullptr, nullptr);
    return;
  }
  const std::string html = error_page_html(*page, texts_of(app));
  GBytes* body = g_bytes_new(html.data(), html.size());
  answer_scheme_request(request, body, "text/html; charset=utf-8");
  g_bytes_unref(body);
}

}  // namespace

LoadFault classify_load_error(const GError* error) {
  if (!error) return LoadFault::Other;
  // What the engine itself shows no page for.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return LoadFault::None;
  if (error->domain == G_TLS_ERROR) return LoadFault::Certificate;
  if (error->domain == G_RESOLVER_ERROR) return LoadFault::Network;
  if (error->domain == G_IO_ERROR) switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:  // also the broken pipe
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_PARTIAL_INPUT:  // the connection ended before the reply did
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_HOST_NOT_FOUND: return LoadFault::Network;
      default: return LoadFault::Other;
    }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT)) return LoadFault::Network;
  return LoadFault::Other;
}

unsigned next_retry_delay(unsigned previous_seconds) {
  if (previous_seconds < first_retry_delay) return first_retry_delay;
  return std::min(previous_seconds * 2, longest_retry_delay);
}

std::string error_page_address(ErrorPage page) {
  for (const auto& name : page_names)
    if (name.page == page) return std::string(error_origin) + std::string(name.path);
  return std::string(error_origin);
}

std::optional<ErrorPage> error_page_of(std::string_view address) {
  if (!address.starts_with(error_origin)) return std::nullopt;
  std::string_view path = address.substr(error_origin.size());
  for (const auto& name : page_names)
    if (path == name.path) return name.page;
  return std::nullopt;
}

std::string error_page_html(ErrorPage page, const ErrorPageTexts& texts) {
  const std::string* title = &texts.unreachable_title;
  const std::string* text = &texts.unreachable_text;
  if (page == ErrorPage::Failed) title = &texts.failed_title, text = &texts.failed_text;
  if (page == ErrorPage::Crashed) title = &texts.crashed_title, text = &texts.crashed_text;
  if (page == ErrorPage::Certificate) title = &texts.certificate_title, text = &texts.certificate_text;
  std::string html = "<!doctype html><html lang=\"" + escape_html(texts.language) + "\" dir=\"" +
                     (texts.right_to_left ? "rtl" : "ltr") + "\"><head><meta charset=\"utf-8\">";
  // No script of any kind; the button is a plain link that the shell answers itself.
  html +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>" +
      escape_html(*title) +
      "</title><style>"
      "html{height:100%;background:#f4f5f7;color:#1f2430;font:16px/1.5 system-ui,sans-serif}"
      "body{margin:0;min-height:100%;display:flex;align-items:center;justify-content:center}"
      "main{max-width:32em;padding:2em;text-align:center}"
      "h1{font-size:1.4em;font-weight:600;margin:0 0 .5em}"
      "p{margin:0 0 1.5em;color:#4a5162}"
      "a{display:inline-block;padding:.6em 1.6em;border-radius:6px;background:#2f6fde;color:#fff;"
      "text-decoration:none;font-weight:600}"
      "a:focus,a:hover{background:#1f58bb}"
      "</style></head><body><main><h1>" +
      escape_html(*title) + "</h1><p>" + escape_html(*text) + "</p><a href=\"" + std::string(error_origin) +
      std::string(retry_path) + "\">" + escape_html(texts.retry) + "</a></main></body></html>";
  return html;
}

void register_error_pages(WebKitWebContext* web_context, App& app) {
  std::string scheme(error_scheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_error_page, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

void begin_replacing_load(WebKitWebView* view, const std::string& address) {
  auto* self = recovery_of(view);
  if (!self) return;
  // A wait to try a failed page again would load that page over this one.
  self->recovered();
  self->replacing = address;
}

void install_recovery(App& app, GtkWindow* gtk_window, WebKitWebView* view,
                      const std::shared_ptr<Window>& window) {
  auto* self = new Recovery{.app = &app, .label = window->label(), .view = view};
  g_object_set_data_full(G_OBJECT(view), recovery_key, self, [](gpointer p) { delete static_cast<Recovery*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), self);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), self);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), self);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, view);
  g_signal_connect_data(
      gtk_window, "key-press-event", G_CALLBACK(on_key_press), weak,
      [](gpointer p, GClosure*) {
        g_weak_ref_clear(static_cast<GWeakRef*>(p));
        delete static_cast<GWeakRef*>(p);
      },
      GConnectFlags(0));
}

}  // namespace tovek::shell
