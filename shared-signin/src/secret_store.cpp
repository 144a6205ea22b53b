#include "shared-signin/src/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <utility>

#include "platform/text/unicode_text.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {
namespace {

// The algorithm every shell transfers the secret with; a provider that offers only "plain" is
// refused rather than handed the refresh token in the clear.
constexpr const char* session_algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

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
  GError** out() {
    clear();
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }
  StoreError take(const char* fallback) {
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

HashTablePtr lookup_attributes(const StoreSpec& spec) {
  HashTablePtr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("service"), g_strdup(spec.service.c_str()));
  g_hash_table_insert(t.get(), g_strdup("username"), g_strdup(spec.account.c_str()));
  g_hash_table_insert(t.get(), g_strdup("target"), g_strndup(store_target.data(), store_target.size()));
  return t;
}

StoreError fail(std::string text) { return StoreError{std::move(text)}; }

}  // namespace

StoreSpec store_spec() {
  return StoreSpec{std::string(build::reverse_domain_prefix) + ".desktop.signin", "shared"};
}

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
  GObjectPtr<SecretService> service;

  // Matching items. Reading, writing and deleting alike unlock the items they find locked,
  // asking the user where the provider does (creating unlocks the collection the same way), so
  // a locked keyring fails none of them where another would have gone on.
  std::expected<ObjectListPtr, StoreError> search_unlocking(bool load_secrets) {
    const auto attrs = lookup_attributes(spec);
    ErrorSlot error;
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GList* items = secret_service_search_sync(service.get(), nullptr, attrs.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr, error.out());
    if (error.failed()) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(error.take("secret-store search failed"));
    }
    return ObjectListPtr(items);
  }
};

StoreEntry::StoreEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreEntry::StoreEntry(StoreEntry&&) noexcept = default;
StoreEntry& StoreEntry::operator=(StoreEntry&&) noexcept = default;
StoreEntry::~StoreEntry() = default;

std::expected<StoreEntry, StoreError> open_store_entry(const StoreSpec& spec) {
  ErrorSlot error;
  GObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service || error.failed()) return std::unexpected(error.take("no secret service"));
  const char* algorithms = secret_service_get_session_algorithms(service.get());
  if (algorithms == nullptr || std::strcmp(algorithms, session_algorithm) != 0) {
    return std::unexpected(fail("the secret service offers no encrypted session"));
  }
  auto impl = std::make_unique<StoreEntry::Impl>();
  impl->spec = spec;
  impl->service = std::move(service);
  return StoreEntry(std::move(impl));
}

std::expected<std::optional<std::string>, StoreError> StoreEntry::read_secret() {
  auto items = impl_->search_unlocking(/*load_secrets=*/true);
  if (!items) return std::unexpected(items.error());
  if (items->get() == nullptr) return std::optional<std::string>();
  auto* item = static_cast<SecretItem*>(items->get()->data);
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    ErrorSlot error;
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) {
      return std::unexpected(error.take("the secret could not be loaded"));
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return std::unexpected(fail("the item is locked"));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!text::is_valid_utf8(text)) return std::unexpected(StoreError{"the secret is not UTF-8 text", true});
  return std::optional<std::string>(std::move(text));
}

std::expected<void, StoreError> StoreEntry::write_secret(std::string_view text) {
  SecretValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  auto items = impl_->search_unlocking(/*load_secrets=*/false);
  if (!items) return std::unexpected(items.error());
  ErrorSlot error;
  if (items->get() != nullptr) {
    auto* item = static_cast<SecretItem*>(items->get()->data);
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out())) {
      return std::unexpected(error.take("the secret could not be written"));
    }
    return {};
  }

  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      impl_->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (error.failed()) return std::unexpected(error.take("no default collection"));
  if (!collection) return std::unexpected(fail("the secret service has no default collection"));
  if (secret_collection_get_locked(collection.get())) {
    GList one{collection.get(), nullptr, nullptr};
    GList* unlocked = nullptr;
    secret_service_unlock_sync(impl_->service.get(), &one, nullptr, &unlocked, error.out());
    g_list_free_full(unlocked, g_object_unref);
    if (error.failed()) return std::unexpected(error.take("the collection is locked"));
    if (secret_collection_get_locked(collection.get())) {
      return std::unexpected(fail("the default collection is locked"));
    }
  }

  auto attrs = lookup_attributes(impl_->spec);
  g_hash_table_insert(attrs.get(), g_strdup("application"),
                      g_strndup(store_client_name.data(), store_client_name.size()));
  const auto label = store_item_label(impl_->spec);
  GObjectPtr<SecretItem> created(secret_item_create_sync(collection.get(), nullptr, attrs.get(), label.c_str(),
                                                         value.get(), SECRET_ITEM_CREATE_NONE, nullptr,
                                                         error.out()));
  if (!created || error.failed()) return std::unexpected(error.take("the item could not be created"));
  return {};
}

std::expected<void, StoreError> StoreEntry::delete_item() {
  auto items = impl_->search_unlocking(/*load_secrets=*/false);
  if (!items) return std::unexpected(items.error());
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    ErrorSlot error;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, error.out())) {
      return std::unexpected(error.take("the item could not be deleted"));
    }
  }
  return {};
}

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
