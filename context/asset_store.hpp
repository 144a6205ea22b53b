// The application's local pages, kept compressed and decoded on each request.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace tovek::context {

struct StoredPage {
  std::string_view path;                // with its leading '/'
  std::span<const std::uint8_t> bytes;  // one Brotli stream
};

class AssetStore final : public shell::AssetSource {
 public:
  // Borrows `pages` (constant data): nothing is copied. No page has script hashes.
  explicit AssetStore(std::span<const StoredPage> pages) : pages_(pages) {}

  void prepare() override {}
  // The page stored under exactly `path`, decoded afresh; none when no page is stored there or
  // its bytes do not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
  // The global hashes followed by the page's own; both are empty for this application.
  std::vector<std::string_view> script_hashes(std::string_view path) const override;

 private:
  std::span<const StoredPage> pages_;
};

// The store of the built-in pages: "/index.html" only.
AssetStore make_asset_store();

}  // namespace tovek::context
