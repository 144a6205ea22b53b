// The shared record's item in the OS secret store (the freedesktop Secret Service). The item's
// attributes, label form and collection are shared with the platform's other desktop shells.
#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::signin {

struct StoreSpec {
  std::string service;  // reverse-domain prefix + ".desktop.signin"
  std::string account;  // "shared"
};

// The entry names of the shared record.
StoreSpec store_spec();

inline constexpr std::string_view store_target = "default";
// Written into new items only; no lookup uses these.
inline constexpr std::string_view store_client_name = "tovek-shared-signin";
inline constexpr std::string_view store_client_version = "0.1.0";

// The longest one store call waits for the Secret Service to answer; then it fails as a failing
// store does. Time a user spends at an unlock prompt does not count.
inline constexpr std::chrono::seconds store_answer_bound{4};

// A failure of the secret-store client, with its own display text. Callers never show the text.
struct StoreError {
  std::string text;
  // The item is there but its secret is not text (as a faulty writer may leave it): it holds no
  // record, and it can still be deleted.
  bool unreadable_item = false;
};

// "<account>@<service>:<target> (<client> <version>)".
std::string store_item_label(const StoreSpec& spec);

// A connection to the Secret Service with an encrypted session, bound to one entry. Lookups
// match the attributes service, username and target only.
class StoreEntry {
 public:
  StoreEntry(StoreEntry&&) noexcept;
  StoreEntry& operator=(StoreEntry&&) noexcept;
  ~StoreEntry();

  // The item's secret as text, or none when no item exists.
  std::expected<std::optional<std::string>, StoreError> read_secret();
  // Writes into the item the lookup finds; creates one in the "default" collection only when
  // there is none.
  std::expected<void, StoreError> write_secret(std::string_view text);
  // Deletes every matching item; none is success.
  std::expected<void, StoreError> delete_item();

 private:
  struct Impl;
  explicit StoreEntry(std::unique_ptr<Impl> impl);
  friend std::expected<StoreEntry, StoreError> open_store_entry(const StoreSpec& spec);
  std::unique_ptr<Impl> impl_;
};

std::expected<StoreEntry, StoreError> open_store_entry(const StoreSpec& spec);

std::expected<void, StoreError> store_secret(const StoreSpec& spec, std::string_view text);
std::expected<void, StoreError> delete_secret(const StoreSpec& spec);

}  // namespace tovek::signin
