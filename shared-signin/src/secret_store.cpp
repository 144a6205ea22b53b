/*
 * Reads, writes and deletes one secret through libsecret, with a time bound on a provider that
 * does not answer. open_store_entry connects with a watched subclass of SecretService, hangs an
 * AnswerWatch on it and insists on the encrypted session; the StoreEntry methods then search by
 * attributes and act on what they find. Each of those methods holds a WatchedCall for its whole
 * length, and the watch's thread cancels the shared cancellable when the deadline passes. The
 * subclass reports unlock prompts to the same watch, so that a user's typing time is not counted.
 */
#include "shared-signin/src/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/text/unicode_text.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {
namespace {

// The algorithm every shell transfers the secret with; a provider that offers only "plain" is
// refused rather than handed the refresh token in the clear.
constexpr const char* session_algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// The deleters in this group need no null check, because unique_ptr does not call its deleter for
// a null pointer.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Frees the list nodes and drops the reference held on each element, so an item taken from the
// list must not be used after the list is gone.
struct ObjectListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

// Owner of a GError out-parameter.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { clear(); }
  // Clears first because GLib expects the error location to be null on entry; this is what lets
  // one slot serve several calls in a row.
  GError** out() {
    clear();
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }
  StoreError take(const char* fallback) {
    // The message is copied into the StoreError before clear() frees the GError that owns it.
    StoreError e{error_ && error_->message ? error_->message : fallback};
    clear();
    return e;
  }

 private:
  void clear() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }
  GError* error_ = nullptr;
};

// The table owns its keys and values and releases them with g_free, so each one goes in as a GLib
// copy. The target is a string_view, hence the copy by length rather than up to a terminator.
HashTablePtr lookup_attributes(const StoreSpec& spec) {
  HashTablePtr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("service"), g_strdup(spec.service.c_str()));
  g_hash_table_insert(t.get(), g_strdup("username"), g_strdup(spec.account.c_str()));
  g_hash_table_insert(t.get(), g_strdup("target"), g_strndup(store_target.data(), store_target.size()));
  return t;
}

StoreError fail(std::string text) { return StoreError{std::move(text)}; }

// Gives up on a Secret Service that does not answer: each call may wait `store_answer_bound`
// for it, then its cancellable is cancelled and the call fails as a store failure does. While
// the provider shows an unlock prompt the clock stops, since a user is answering; it starts
// afresh when the prompt ends.
class AnswerWatch {
 public:
  AnswerWatch() : cancellable_(g_cancellable_new()), thread_([this] { run(); }) {}
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;
  // The flag is set under the mutex so that run() cannot miss it between its test and its wait.
  // The join comes before the unref because run() may still be cancelling the cancellable, and a
  // thread destroyed while joinable would end the process.
  ~AnswerWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  // Once true this stays true, and the cancellable stays cancelled with it: an entry whose watch
  // gave up is finished, and a new attempt needs a newly opened entry.
  bool gave_up() const {
    std::lock_guard lock(mutex_);
    return gave_up_;
  }

  // A call begins: it may wait the bound from now.
  void arm() {
    set([this] {
      ++calls_;
      deadline_ = std::chrono::steady_clock::now() + store_answer_bound;
    });
  }
  void disarm() {
    set([this] { --calls_; });
  }
  void prompt_begins() {
    set([this] { ++prompts_; });
  }
  // The user has answered: the provider may take the bound again from now.
  void prompt_ends() {
    set([this] {
      // Prompts are counted, not flagged, so the clock runs again when the last of several
      // overlapping prompts has ended. Example with the 4 s bound: a call begins at 0 s, a prompt
      // shows from 1 s to 31 s, and the deadline is then 35 s.
      --prompts_;
      deadline_ = std::chrono::steady_clock::now() + store_answer_bound;
    });
  }

 private:
  template <class Change>
  void set(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_ && !gave_up_) {
      // Nothing to time: sleep without a deadline until a call begins, a prompt ends or the
      // destructor sets stop_.
      if (calls_ == 0 || prompts_ > 0) {
        changed_.wait(lock);
        continue;
      }
      changed_.wait_until(lock, deadline_);
      // A wake-up may be spurious or come from a change of state, so all conditions are tested
      // again under the lock. A deadline moved on in the meantime is not yet reached, and the loop
      // waits for the new one.
      if (!stop_ && calls_ > 0 && prompts_ == 0 && std::chrono::steady_clock::now() >= deadline_) gave_up_ = true;
    }
    if (!gave_up_) return;
    // g_cancellable_cancel runs the connected handlers on this thread; with the mutex still held,
    // a handler that led back into the watch would deadlock.
    lock.unlock();
    g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  int prompts_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  bool stop_ = false;
  bool gave_up_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

// One call under the watch.
class WatchedCall {
 public:
  // The scope is the unit that is timed, not the single libsecret call. In read_secret a search
  // that takes 3 s leaves 1 s for loading the secret, unless a prompt in between renews the
  // deadline.
  explicit WatchedCall(AnswerWatch& watch) : watch_(watch) { watch_.arm(); }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;
  ~WatchedCall() { watch_.disarm(); }

 private:
  AnswerWatch& watch_;
};

StoreError no_answer() {
  return fail("the secret service did not answer within " + std::to_string(store_answer_bound.count()) + " s");
}

// A SecretService that tells its watch when an unlock prompt starts and ends.
struct TovekWatchedService {
  SecretService parent;
};
struct TovekWatchedServiceClass {
  SecretServiceClass parent_class;
};

GType tovek_watched_service_get_type();
// Also defines tovek_watched_service_parent_class, through which the overrides below reach the
// stock prompt code.
G_DEFINE_TYPE(TovekWatchedService, tovek_watched_service, SECRET_TYPE_SERVICE)

constexpr const char* watch_key = "tovek-answer-watch";

// Returns a shared owner, or null when no watch is attached, as is the case while open_store_entry
// is still opening the service.
std::shared_ptr<AnswerWatch> watch_of(SecretService* self) {
  auto* held = static_cast<std::shared_ptr<AnswerWatch>*>(g_object_get_data(G_OBJECT(self), watch_key));
  return held ? *held : nullptr;
}

// Keeps the watch alive for as long as the prompt lasts, even if the entry that created it goes
// away first. With a null watch both ends do nothing.
struct PromptScope {
  std::shared_ptr<AnswerWatch> watch;
  explicit PromptScope(std::shared_ptr<AnswerWatch> w) : watch(std::move(w)) {
    if (watch) watch->prompt_begins();
  }
  PromptScope(const PromptScope&) = delete;
  PromptScope& operator=(const PromptScope&) = delete;
  ~PromptScope() {
    if (watch) watch->prompt_ends();
  }
};

// The scope closes after the parent's call has returned, on success and failure alike, so the
// prompt count cannot stay raised.
GVariant* watched_prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                              const GVariantType* return_type, GError** error) {
  PromptScope scope(watch_of(self));
  return SECRET_SERVICE_CLASS(tovek_watched_service_parent_class)
      ->prompt_sync(self, prompt, cancellable, return_type, error);
}

struct PendingPrompt {
  PromptScope scope;
  GAsyncReadyCallback callback;
  gpointer user_data;
};

void watched_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                          GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  // Ownership passes to the completion lambda below, which deletes the object; the prompt counts
  // as open until then. The scope is built in place, as it can be neither copied nor moved.
  auto* pending = new PendingPrompt{PromptScope(watch_of(self)), callback, user_data};
  SECRET_SERVICE_CLASS(tovek_watched_service_parent_class)
      ->prompt_async(
          self, prompt, return_type, cancellable,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingPrompt> done(static_cast<PendingPrompt*>(data));
            // Both values are copied out first because done.reset() frees the object that holds
            // them.
            const auto callback = done->callback;
            const auto user_data = done->user_data;
            done.reset();  // the prompt has ended before its result is looked at
            if (callback) callback(source, result, user_data);
          },
          pending);
}

// Both forms are overridden so that the clock stops whichever way libsecret raises a prompt; each
// still hands the real work to the parent class.
void tovek_watched_service_class_init(TovekWatchedServiceClass* klass) {
  auto* service_class = SECRET_SERVICE_CLASS(klass);
  service_class->prompt_sync = watched_prompt_sync;
  service_class->prompt_async = watched_prompt_async;
}

void tovek_watched_service_init(TovekWatchedService* /*self*/) {}

}  // namespace

StoreSpec store_spec() {
  return StoreSpec{std::string(build::reverse_domain_prefix) + ".desktop.signin", "shared"};
}

// For the account "shared" and a service S this gives "shared@S:default (tovek-shared-signin
// 0.1.0)". The label is set when an item is created; lookups go by attributes and do not read it.
std::string store_item_label(const StoreSpec& spec) {
  std::string label = spec.account + "@" + spec.service + ":" + std::string(store_target) + " (";
  label += store_client_name;
  label += " ";
  label += store_client_version;
  label += ")";
  return label;
}

struct StoreEntry::Impl {
  StoreSpec spec;
  std::shared_ptr<AnswerWatch> watch;
  GObjectPtr<SecretService> service;

  GCancellable* cancellable() const { return watch->cancellable(); }
  // Takes the error in either case, which empties the slot, then prefers the timeout text: after
  // the watch gave up, the GError would merely report a cancelled operation.
  StoreError failure(ErrorSlot& error, const char* fallback) const {
    auto taken = error.take(fallback);
    return watch->gave_up() ? no_answer() : taken;
  }

  // Matching items. Reading, writing and deleting alike unlock the items they find locked,
  // asking the user where the provider does (creating unlocks the collection the same way), so
  // a locked keyring fails none of them where another would have gone on.
  std::expected<ObjectListPtr, StoreError> search_unlocking(bool load_secrets) {
    const auto attrs = lookup_attributes(spec);
    ErrorSlot error;
    // ALL asks for every match instead of the first one, which delete_item relies on to remove
    // duplicates.
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GList* items = secret_service_search_sync(service.get(), nullptr, attrs.get(),
                                              static_cast<SecretSearchFlags>(flags), cancellable(), error.out());
    if (error.failed()) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(failure(error, "secret-store search failed"));
    }
    return ObjectListPtr(items);
  }
};

// The special members are defined here and not in the header because unique_ptr needs the complete
// Impl to destroy it.
StoreEntry::StoreEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreEntry::StoreEntry(StoreEntry&&) noexcept = default;
StoreEntry& StoreEntry::operator=(StoreEntry&&) noexcept = default;
StoreEntry::~StoreEntry() = default;

std::expected<StoreEntry, StoreError> open_store_entry(const StoreSpec& spec) {
  auto impl = std::make_unique<StoreEntry::Impl>();
  impl->watch = std::make_shared<AnswerWatch>();
  ErrorSlot error;
  GObjectPtr<SecretService> service;
  {
    // The block ends the timed call as soon as the service is open; the checks that follow do not
    // run against the clock.
    WatchedCall call(*impl->watch);
    service.reset(secret_service_open_sync(tovek_watched_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                           impl->cancellable(), error.out()));
  }
  if (!service || error.failed()) return std::unexpected(impl->failure(error, "no secret service"));
  // The service gets a shared_ptr of its own, deleted along with the service. The watch holds no
  // reference back, so no cycle arises.
  g_object_set_data_full(G_OBJECT(service.get()), watch_key, new std::shared_ptr<AnswerWatch>(impl->watch),
                         [](gpointer held) { delete static_cast<std::shared_ptr<AnswerWatch>*>(held); });
  // Null here means that no session was negotiated, and is refused like any algorithm other than
  // the expected one.
  const char* algorithms = secret_service_get_session_algorithms(service.get());
  if (algorithms == nullptr || std::strcmp(algorithms, session_algorithm) != 0) {
    return std::unexpected(fail("the secret service offers no encrypted session"));
  }
  impl->spec = spec;
  impl->service = std::move(service);
  return StoreEntry(std::move(impl));
}

std::expected<std::optional<std::string>, StoreError> StoreEntry::read_secret() {
  WatchedCall call(*impl_->watch);
  auto items = impl_->search_unlocking(/*load_secrets=*/true);
  if (!items) return std::unexpected(items.error());
  // An empty GList is a null pointer: no item exists, which is a normal result and not an error.
  if (items->get() == nullptr) return std::optional<std::string>();
  auto* item = static_cast<SecretItem*>(items->get()->data);
  SecretValuePtr value(secret_item_get_secret(item));
  // The search can return an item without its secret, for instance when it stayed locked, so one
  // explicit load is tried. If the secret is still absent after a load that reported success, the
  // item counts as locked.
  if (!value) {
    ErrorSlot error;
    if (!secret_item_load_secret_sync(item, impl_->cancellable(), error.out())) {
      return std::unexpected(impl_->failure(error, "the secret could not be loaded"));
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return std::unexpected(fail("the item is locked"));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The length from libsecret decides the size, so a NUL byte inside the secret does not cut it
  // short.
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  // The flag set to true tells the caller that the item exists but holds no usable text, unlike a
  // failure of the service itself.
  if (!text::is_valid_utf8(text)) return std::unexpected(StoreError{"the secret is not UTF-8 text", true});
  return std::optional<std::string>(std::move(text));
}

std::expected<void, StoreError> StoreEntry::write_secret(std::string_view text) {
  WatchedCall call(*impl_->watch);
  SecretValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  auto items = impl_->search_unlocking(/*load_secrets=*/false);
  if (!items) return std::unexpected(items.error());
  ErrorSlot error;
  if (items->get() != nullptr) {
    // With several matches the first one is rewritten and the others stay as they are. Updating in
    // place also keeps the item's label and attributes.
    auto* item = static_cast<SecretItem*>(items->get()->data);
    if (!secret_item_set_secret_sync(item, value.get(), impl_->cancellable(), error.out())) {
      return std::unexpected(impl_->failure(error, "the secret could not be written"));
    }
    return {};
  }

  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      impl_->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, impl_->cancellable(), error.out()));
  if (error.failed()) return std::unexpected(impl_->failure(error, "no default collection"));
  if (!collection) return std::unexpected(fail("the secret service has no default collection"));
  if (secret_collection_get_locked(collection.get())) {
    // A one-element list on the stack that borrows the collection; it must not be freed, whereas
    // `unlocked` is allocated by the call and is.
    GList one{collection.get(), nullptr, nullptr};
    GList* unlocked = nullptr;
    secret_service_unlock_sync(impl_->service.get(), &one, impl_->cancellable(), &unlocked, error.out());
    g_list_free_full(unlocked, g_object_unref);
    if (error.failed()) return std::unexpected(impl_->failure(error, "the collection is locked"));
    // Asked again because the unlock call can return without an error and still leave the
    // collection locked, for example when the user dismisses the prompt.
    if (secret_collection_get_locked(collection.get())) {
      return std::unexpected(fail("the default collection is locked"));
    }
  }

  // The lookup attributes must be on the new item or later searches would not find it. The extra
  // "application" does no harm there, since a search matches items that carry at least the
  // attributes asked for.
  auto attrs = lookup_attributes(impl_->spec);
  g_hash_table_insert(attrs.get(), g_strdup("application"),
                      g_strndup(store_client_name.data(), store_client_name.size()));
  const auto label = store_item_label(impl_->spec);
  GObjectPtr<SecretItem> created(secret_item_create_sync(collection.get(), nullptr, attrs.get(), label.c_str(),
                                                         value.get(), SECRET_ITEM_CREATE_NONE,
                                                         impl_->cancellable(), error.out()));
  if (!created || error.failed()) return std::unexpected(impl_->failure(error, "the item could not be created"));
  return {};
}

std::expected<void, StoreError> StoreEntry::delete_item() {
  WatchedCall call(*impl_->watch);
  auto items = impl_->search_unlocking(/*load_secrets=*/false);
  if (!items) return std::unexpected(items.error());
  // Stops at the first failure; items deleted before it stay deleted, and a repeated call goes on
  // with those that remain.
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    ErrorSlot error;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), impl_->cancellable(), error.out())) {
      return std::unexpected(impl_->failure(error, "the item could not be deleted"));
    }
  }
  return {};
}

// Opens an entry for this one call, so it has a watch of its own and a timeout in an earlier call
// does not carry over.
std::expected<void, StoreError> store_secret(const StoreSpec& spec, std::string_view text) {
  auto entry = open_store_entry(spec);
  if (!entry) return std::unexpected(entry.error());
  return entry->write_secret(text);
}

std::expected<void, StoreError> delete_secret(const StoreSpec& spec) {
  auto entry = open_store_entry(spec);
  if (!entry) return std::unexpected(entry.error());
  return entry->delete_item();
}

}  // namespace tovek::signin
