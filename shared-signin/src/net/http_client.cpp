#include "shared-signin/src/net/http_client.hpp"

#include <curl/curl.h>

#include <string.h>  // explicit_bzero
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/text/ascii.hpp"

namespace tovek::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds fallback_total_timeout{30000};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text::ascii_lower(s[i]) != text::ascii_lower(prefix[i])) return false;
  }
  return true;
}

std::string_view trim_header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  // ASCII only: a single-byte locale's tolower can turn a non-ASCII byte into an ASCII letter.
  for (auto& c : out) c = text::ascii_lower(c);
  return out;
}

// Scheme, host and port (the scheme's default when none is given), lower case; none when the
// text is not an absolute address. `base` resolves a relative `url` as a redirect would be.
std::optional<std::string> origin_of(const char* url, const char* base = nullptr) {
  UrlPtr u(curl_url());
  if (!u) return std::nullopt;
  if (base != nullptr && curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  // The flags with which the HTTP library itself resolves a followed Location.
  if (curl_url_set(u.get(), CURLUPART_URL, url, CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  const auto host = url_part(u.get(), CURLUPART_HOST);
  const auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty()) return std::nullopt;
  return scheme + "://" + host + ":" + port;
}

// The address the transfer is at now lies within the platform origin.
bool at_own_origin(CURL* easy, const std::string& own, const char* next = nullptr) {
  const char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) {
    return false;
  }
  const auto target = next ? origin_of(next, current) : origin_of(current);
  return target && target == own;
}

// The state of one request while it runs.
struct Transfer {
  CURL* easy = nullptr;
  const std::string* own_origin = nullptr;   // origin_of the platform origin
  std::optional<Clock::time_point> head_at;  // when the final reply head ended
  long status = 0;
  std::optional<std::string> location;  // of the head being read
  bool too_large = false;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t->head_at) return length;  // trailers
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    t->location.reset();
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return length;  // an interim head; the real one follows
    if (code >= 300 && code < 400 && t->location) {
      // The body carries the refresh token: a redirect is followed only within the platform
      // origin. Any other one ends the call as if no reply had come.
      return at_own_origin(t->easy, *t->own_origin, t->location->c_str()) ? length : 0;
    }
    t->status = code;
    t->head_at = Clock::now();
    // Only a 2xx body is read; stop the transfer here for every other status.
    return code >= 200 && code <= 299 ? length : 0;
  }
  // The HTTP library follows the first Location of a head.
  if (starts_with_ci(line, "location:") && !t->location) {
    t->location = std::string(trim_header_value(line.substr(std::string_view("location:").size())));
  }
  return length;
}

// Called before every request goes out, the followed ones included: the last word on where the
// body may be sent.
int on_before_request(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  return at_own_origin(t->easy, *t->own_origin) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t->body.size() + length > max_reply_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, length);
  return length;
}

// The options every client has, whatever else could be set: never a plain-text hop.
bool apply_common(CURL* easy) {
  bool ok = true;
  ok &= curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  // A proxy's CONNECT reply must not be taken for the platform's reply head.
  ok &= curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK;
  // Without this, ending a transfer whose name lookup still runs waits for the lookup to finish
  // (the system resolver's own time-outs, often far beyond the call's deadline). The lookup thread
  // then ends on its own and frees its share. Best effort: an older library lacks the option.
  (void)curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  return ok;
}

bool apply_settings(CURL* easy, const SigninHttpClient::Settings& s) {
  bool ok = apply_common(easy);
  if (s.connect_timeout) {
    ok &= curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout->count())) ==
          CURLE_OK;
  }
  if (s.user_agent) {
    ok &= curl_easy_setopt(easy, CURLOPT_USERAGENT, s.user_agent->c_str()) == CURLE_OK;
  }
  return ok;
}

struct SlistFree {
  void operator()(curl_slist* l) const {
    // The list may carry the access token; leave no copy of it behind in freed memory.
    for (curl_slist* i = l; i != nullptr; i = i->next) explicit_bzero(i->data, std::strlen(i->data));
    curl_slist_free_all(l);
  }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

bool append(SlistPtr& list, const std::string& header) {
  curl_slist* next = curl_slist_append(list.get(), header.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

}  // namespace

struct SigninHttpClient::Impl {
  std::string origin;
  std::optional<std::string> own_origin;  // origin_of(origin), what redirects are held to
  Settings settings;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

SigninHttpClient::SigninHttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigninHttpClient::SigninHttpClient(SigninHttpClient&&) noexcept = default;
SigninHttpClient& SigninHttpClient::operator=(SigninHttpClient&&) noexcept = default;
SigninHttpClient::~SigninHttpClient() = default;

const std::string& SigninHttpClient::origin() const { return impl_->origin; }
const SigninHttpClient::Settings& SigninHttpClient::settings() const { return impl_->settings; }
bool SigninHttpClient::usable() const { return impl_->easy != nullptr && impl_->multi != nullptr; }

SigninHttpClient signin_http_client(std::string_view origin) {
  init_curl_once();
  auto impl = std::make_unique<SigninHttpClient::Impl>();
  impl->origin = std::string(origin);
  impl->own_origin = origin_of(impl->origin.c_str());
  impl->settings = {signin_connect_timeout, signin_total_timeout, std::string(signin_user_agent)};
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  if (impl->easy && !apply_settings(impl->easy, impl->settings)) {
    curl_easy_reset(impl->easy);
    impl->settings = {std::nullopt, fallback_total_timeout, std::nullopt};
    (void)apply_settings(impl->easy, impl->settings);
  }
  return SigninHttpClient(std::move(impl));
}

std::string request_body_text(const nlohmann::json& body) {
  // nlohmann's object map orders keys by std::string comparison, which is byte order.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

std::expected<HttpReply, NetErrorKind> SigninHttpClient::post_json(std::string_view path,
                                                                   const nlohmann::json& body,
                                                                   std::optional<std::string_view> bearer_token) {
  if (!usable()) return std::unexpected(NetErrorKind::Unavailable);
  if (bearer_token && !is_valid_header_value(*bearer_token)) {
    return std::unexpected(NetErrorKind::Unavailable);
  }
  CURL* easy = impl_->easy;
  const std::string url = impl_->origin + std::string(path);
  const std::string payload = request_body_text(body);

  SlistPtr headers;
  bool ok = append(headers, "Content-Type: application/json");
  ok = ok && append(headers, "Expect:");  // no 100-continue round trip for larger bodies
  if (bearer_token) {
    std::string auth = "Authorization: Bearer ";
    auth.append(*bearer_token);
    ok = ok && append(headers, auth);
    explicit_bzero(auth.data(), auth.size());
  }
  if (!ok) return std::unexpected(NetErrorKind::Unavailable);

  Transfer t;
  t.easy = easy;
  if (!impl_->own_origin) return std::unexpected(NetErrorKind::Unavailable);
  t.own_origin = &*impl_->own_origin;
  ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_before_request) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  ok = ok &&
       curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size())) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  if (!ok || curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);
    return std::unexpected(NetErrorKind::Unavailable);
  }

  const auto total = impl_->settings.total_timeout;
  const auto start = Clock::now();
  bool done = false;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(impl_->multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(impl_->multi, &queued)) {
      if (m->msg == CURLMSG_DONE) {
        done = true;
        result = m->data.result;
      }
    }
    if (done || running == 0) break;
    // Before the head: the whole request gets `total`; after a 2xx head the body gets its own.
    const auto deadline = (t.head_at ? *t.head_at : start) + total;
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left + 1, 1, 1000)), nullptr);
  }
  curl_multi_remove_handle(impl_->multi, easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);

  if (!t.head_at) return std::unexpected(NetErrorKind::Unavailable);
  HttpReply reply;
  reply.status = t.status;
  if (t.status >= 200 && t.status <= 299) {
    reply.body_complete = done && result == CURLE_OK && !t.too_large;
    reply.body = std::move(t.body);
  }
  return reply;
}

}  // namespace tovek::signin
