#include "platform/shell/downloads.hpp"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/shell/bridge.hpp"
#include "platform/shell/download_names.hpp"
#include "platform/shell/trusted_pages.hpp"

namespace tovek::shell {

namespace {

struct Download {
  const AppContext* context = nullptr;
  std::string address;  // for log lines only
  std::string folder;
  std::string name;
  std::string temporary;  // full path; WebKit writes there (and renames its own part file onto it)
  bool done = false;      // a line about it has been written
  bool failed = false;
};

void log_line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void refuse(WebKitDownload* download, Download& state, const char* why) {
  state.done = true;
  log_line("download refused: " + state.address + " (" + why + ")");
  webkit_download_cancel(download);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The XDG download folder. One that is unset, or set to the home folder (which the user-dirs
// convention reads as "none"), falls back to ~/Downloads when that exists; otherwise nothing
// is saved.
std::optional<std::string> download_folder() {
  const std::string home = g_get_home_dir();
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured && !same_directory(configured, home)) {
    if (g_mkdir_with_parents(configured, 0700) != 0) return std::nullopt;
    return std::string(configured);
  }
  std::string fallback = home + "/Downloads";
  if (is_directory(fallback)) return fallback;
  return std::nullopt;
}

std::string temporary_path(const std::string& folder) {
  for (;;) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", g_random_int());
    std::string path = folder + "/.tovek-download-" + tag;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
        !g_file_test((path + ".wkdownload").c_str(), G_FILE_TEST_EXISTS))
      return path;
  }
}

// The temporary files of this process's downloads under way. The engine's network process
// removes them when it cancels a download, but one that is killed (alone, or with the shell by a
// signal to the whole group) leaves them behind.
struct UnderWay {
  std::mutex mutex;
  std::set<std::string> temporaries;
};
UnderWay& under_way() {
  // Never destroyed: a signal's way out reads it while static objects may be going.
  static auto* files = new UnderWay;
  return *files;
}

void remove_temporary(const std::string& temporary) {
  (void)g_unlink(temporary.c_str());
  (void)g_unlink((temporary + ".wkdownload").c_str());
}

void forget_temporary(const Download& state) {
  auto& files = under_way();
  std::lock_guard lock(files.mutex);
  files.temporaries.erase(state.temporary);
}

void remove_leftovers(const Download& state) {
  if (state.temporary.empty()) return;
  remove_temporary(state.temporary);
  forget_temporary(state);
}

// Moves the finished file to the first free numbered name; never replaces a file.
std::optional<std::string> move_to_free_name(const Download& state) {
  for (unsigned n = 0; n < 10000; ++n) {
    std::string target = state.folder + "/" + numbered_name(state.name, n);
    if (::renameat2(AT_FDCWD, state.temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without no-replace renames: a hard link fails on a taken name as well.
    if (::link(state.temporary.c_str(), target.c_str()) == 0) {
      (void)g_unlink(state.temporary.c_str());
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

const char* failure_kind(const GError* error) {
  if (!error) return "failed";
  if (error->domain == WEBKIT_DOWNLOAD_ERROR) {
    if (error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION) return "could not write the file";
    if (error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) return "cancelled";
  }
  return "network error";
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  if (state.done) return TRUE;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* final_address = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (!final_address || !is_trusted_https_address(state.context->access_table, final_address)) {
    refuse(download, state, "redirected off the platform");
    return TRUE;
  }
  auto folder = download_folder();
  if (!folder) {
    refuse(download, state, "no download folder");
    return TRUE;
  }
  state.folder = *folder;
  state.name = safe_download_name(suggested ? suggested : "");
  state.temporary = temporary_path(state.folder);
  {
    auto& files = under_way();
    std::lock_guard lock(files.mutex);
    files.temporaries.insert(state.temporary);
  }
  char* uri = g_filename_to_uri(state.temporary.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void failed(WebKitDownload*, GError* error, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  state.failed = true;
  remove_leftovers(state);
  if (state.done) return;
  state.done = true;
  log_line("download failed: " + state.address + " (" + failure_kind(error) + ")");
}

// The engine reports a body cut short by a closed connection as finished; a file shorter than
// the announced length is a failure. (A compressed body's length says nothing of the file.)
bool is_cut_short(WebKitDownload* download, const Download& state) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return true;
  guint64 announced = webkit_uri_response_get_content_length(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (announced == 0 || (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)) return false;
  struct stat info {};
  return ::stat(state.temporary.c_str(), &info) != 0 || static_cast<guint64>(info.st_size) != announced;
}

void finished(WebKitDownload* download, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  if (state.failed || state.done) return;
  state.done = true;
  if (state.temporary.empty() || is_cut_short(download, state)) {
    remove_leftovers(state);
    log_line("download failed: " + state.address + " (incomplete)");
    return;
  }
  auto saved = move_to_free_name(state);
  if (!saved) {
    remove_leftovers(state);
    log_line("download failed: " + state.address + " (could not name the file)");
    return;
  }
  forget_temporary(state);
  log_line("download saved: " + *saved + " (from " + state.address + ")");
}

// The engine drops the downloads of a network process that died without reporting them
// finished or failed; the download's state goes with it.
void download_gone(gpointer data) {
  std::unique_ptr<Download> state(static_cast<Download*>(data));
  if (state->done) return;
  remove_leftovers(*state);
  log_line("download failed: " + state->address + " (interrupted)");
}

// Who started it: the top page of the web view and the document named by the Referer (a
// foreign frame can withhold it but never forge the platform's).
const char* refusal_of_start(WebKitDownload* download, const AppContext& context, const char* address) {
  const auto& table = context.access_table;
  if (!is_trusted_https_address(table, address)) return "not from the platform's https hosts";
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The committed page, not the view's address: that already names a load the shell has
  // started while the old document still runs.
  const auto page = committed_address(view);
  if (!page || !is_trusted_https_address(table, *page)) return "not started by the platform's own page";
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(webkit_download_get_request(download));
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (!referrer || !is_trusted_https_address(table, referrer)) return "not started by the platform's own page";
  return nullptr;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto* state = new Download{.context = &context, .address = address_for_log(address ? address : "")};
  g_object_set_data_full(G_OBJECT(download), "tovek-download", state, download_gone);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(finished), state);
  if (const char* why = refusal_of_start(download, context, address ? address : "")) refuse(download, *state, why);
}

}  // namespace

void guard_downloads(WebKitWebContext* web_context, const AppContext& context) {
  g_signal_connect(web_context, "download-started", G_CALLBACK(download_started),
                   const_cast<AppContext*>(&context));
}

void remove_partial_downloads() {
  auto& files = under_way();
  std::lock_guard lock(files.mutex);
  for (const auto& temporary : files.temporaries) remove_temporary(temporary);
  files.temporaries.clear();
}

}  // namespace tovek::shell
