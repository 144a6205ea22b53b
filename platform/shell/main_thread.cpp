#include "platform/shell/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace tovek::shell {

namespace {
std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // Always queued from other threads: a free main context must not run window work on the
  // calling thread (before the loop starts or while it ends).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(fn)), free_posted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tovek::shell
