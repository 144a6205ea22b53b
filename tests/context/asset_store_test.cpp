#include "context/asset_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "context/stored_pages.hpp"

namespace {

using tovek::context::make_asset_store;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetStore, IndexPageDecodesToThePlaceholder) {
  const auto store = make_asset_store();
  const auto page = store.get("/index.html");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->size(), 472u);
  const std::string text = as_text(*page);
  // Three parts: doctype line, one comment, a last line with an empty body.
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>\n<!--"));
  const auto comment_end = text.find("-->\n");
  ASSERT_NE(comment_end, std::string::npos);
  EXPECT_EQ(text.find("<!--", 5), 16u);
  EXPECT_EQ(text.find("<!--", 17), std::string::npos);
  EXPECT_EQ(text.substr(comment_end + 4), "<html><head></head><body></body></html>\n");
  EXPECT_EQ(text.find("<script"), std::string::npos);
  EXPECT_EQ(text.find("<style"), std::string::npos);
}

TEST(AssetStore, OnlyTheExactPathIsStored) {
  const auto store = make_asset_store();
  const std::string_view paths[] = {"index.html",
                                    "/",
                                    "/index.htm",
                                    "/INDEX.HTML",
                                    "",
                                    "/index.html/",
                                    "//index.html",
                                    "/index.html?x",
                                    std::string_view("/index.html\0", 12)};
  for (std::string_view path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(store.get(path).has_value());
  }
}

TEST(AssetStore, EntriesListTheStoredBytes) {
  const auto store = make_asset_store();
  const auto entries = store.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_EQ(entries[0].second.data(), tovek::context::stored_index_html().data());  // borrowed, not copied
  EXPECT_LT(entries[0].second.size(), 472u);
}

TEST(AssetStore, NoScriptHashes) {
  const auto store = make_asset_store();
  EXPECT_TRUE(store.script_hashes("/index.html").empty());
  EXPECT_TRUE(store.script_hashes("/other").empty());
}

TEST(AssetStore, EachGetDecodesAfresh) {
  const auto store = make_asset_store();
  auto first = store.get("/index.html");
  ASSERT_TRUE(first.has_value());
  (*first)[0] = 'X';
  EXPECT_EQ(store.get("/index.html")->at(0), '<');
}

TEST(AssetStore, BytesThatDoNotDecodeGiveNone) {
  const auto good = tovek::context::stored_index_html();
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  static std::vector<std::uint8_t> trailing(good.begin(), good.end());
  trailing.push_back(0x00);
  const tovek::context::StoredPage pages[] = {
      {"/garbage", garbage}, {"/truncated", good.first(good.size() / 2)}, {"/trailing", trailing}, {"/empty", {}},
      {"/good", good},
  };
  const tovek::context::AssetStore store(pages);
  EXPECT_FALSE(store.get("/garbage").has_value());
  EXPECT_FALSE(store.get("/truncated").has_value());
  EXPECT_FALSE(store.get("/trailing").has_value());
  EXPECT_FALSE(store.get("/empty").has_value());
  ASSERT_TRUE(store.get("/good").has_value());
  EXPECT_EQ(store.get("/good")->size(), 472u);
}

}  // namespace
