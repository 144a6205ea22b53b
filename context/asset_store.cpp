/*
 * Serves the built-in pages from constant compressed data: lookups decode a fresh copy, while the
 * listing hands out the compressed bytes themselves.
 */
#include "context/asset_store.hpp"

#include <algorithm>

#include "context/brotli_decode.hpp"
#include "context/stored_pages.hpp"

namespace tovek::context {

// The match is exact, so "index.html" without its slash finds nothing.
std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view path) const {
  const auto page = std::ranges::find(pages_, path, &StoredPage::path);
  if (page == pages_.end()) return std::nullopt;
  return brotli_decode(page->bytes);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetStore::entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
  all.reserve(pages_.size());
  for (const StoredPage& page : pages_) all.emplace_back(page.path, page.bytes);
  return all;
}

std::vector<std::string_view> AssetStore::script_hashes(std::string_view) const { return {}; }

AssetStore make_asset_store() {
  // Static because the store keeps just a span over this array; a plain local would leave it
  // dangling after the return.
  static const StoredPage pages[] = {{"/index.html", stored_index_html()}};
  return AssetStore(pages);
}

}  // namespace tovek::context
