/*
 * Opens a store entry for the one call, reads its secret and passes the text through the record
 * rules; a store failure stays an error, while a missing item or refused text gives an empty
 * optional.
 */
#include "shared-signin/src/record_store.hpp"

namespace tovek::signin {

std::expected<std::optional<SharedRecord>, StoreError> load_shared_record(const StoreSpec& store) {
  auto entry = open_store_entry(store);
  if (!entry) return std::unexpected(entry.error());
  auto text = entry->read_secret();
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>();
  return read_shared_record(**text);
}

std::expected<std::optional<SharedRecord>, StoreError> load_shared_record(const SigninContext& ctx) {
  return load_shared_record(ctx.store);
}

}  // namespace tovek::signin
