#include "platform/acl/access_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

using namespace tovek;

url::LabelGlob glob(std::string_view text) {
  auto compiled = url::LabelGlob::compile(text);
  EXPECT_TRUE(compiled.has_value()) << text;
  return std::move(*compiled);
}

acl::OriginRule remote(std::string_view text) {
  auto rule = acl::OriginRule::remote(text);
  EXPECT_TRUE(rule.has_value()) << text;
  return std::move(*rule);
}

acl::GrantEntry entry(acl::OriginRule origin, const std::vector<std::string_view>& windows,
                      const std::vector<std::string_view>& webviews = {}) {
  acl::GrantEntry e{.origin = std::move(origin)};
  for (auto w : windows) e.windows.push_back(glob(w));
  for (auto w : webviews) e.webviews.push_back(glob(w));
  return e;
}

url::Url address(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(*parsed);
}

// A table of three grants for "cmd": a local page in "win", https://example.com in "win-*",
// and any page of https://example.com from the web view "view".
acl::AccessTable sample_table() {
  acl::AccessTable table;
  std::vector<acl::GrantEntry> grants;
  grants.push_back(entry(acl::OriginRule::local(), {"win"}));
  grants.push_back(entry(remote("https://example.com"), {"win-*"}));
  grants.push_back(entry(remote("https://example.com"), {}, {"view"}));
  table.allowed.emplace("cmd", std::move(grants));
  std::vector<acl::GrantEntry> blocked;
  blocked.push_back(entry(acl::OriginRule::local(), {"*"}));
  table.allowed.emplace("blocked", std::move(blocked));
  table.denied.emplace("blocked", std::vector<acl::GrantEntry>{});
  return table;
}

TEST(AccessCheck, KeepsTheMatchingEntriesInTableOrder) {
  const acl::AccessTable table = sample_table();
  const auto& grants = table.allowed.at("cmd");
  const url::Url page = address("https://example.com/some/page?x#y");
  const acl::PageOrigin remote_page = acl::PageOrigin::remote(page);
  const acl::PageOrigin local_page = acl::PageOrigin::local();

  struct Case {
    const char* what;
    const acl::PageOrigin* origin;
    std::string_view webview, window;
    std::vector<const acl::GrantEntry*> kept;  // empty: refused
  };
  const Case cases[] = {
      {"local page in its window", &local_page, "x", "win", {&grants[0]}},
      {"local page in a remote-only window", &local_page, "x", "win-1", {}},
      {"local page through the remote web-view grant", &local_page, "view", "other", {}},
      {"remote page in a matching window", &remote_page, "x", "win-1", {&grants[1]}},
      {"remote page by its web-view label only", &remote_page, "view", "other", {&grants[2]}},
      {"remote page matching by window and web view", &remote_page, "view", "win-", {&grants[1], &grants[2]}},
      {"remote page in the local-only window", &remote_page, "x", "win", {}},
      {"labels match whole", &remote_page, "views", "xwin-1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kept = acl::resolve(table, "cmd", *c.origin, c.webview, c.window);
    if (c.kept.empty()) {
      EXPECT_FALSE(kept.has_value());
    } else {
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(*kept, c.kept);
    }
  }
}

TEST(AccessCheck, RemotePatternDecidesTheRemotePage) {
  const acl::AccessTable table = sample_table();
  for (std::string_view text :
       {"http://example.com/", "https://example.org/", "https://example.com:8443/", "https://sub.example.com/"}) {
    SCOPED_TRACE(text);
    const url::Url page = address(text);
    EXPECT_FALSE(acl::resolve(table, "cmd", acl::PageOrigin::remote(page), "x", "win-1").has_value());
  }
}

TEST(AccessCheck, DeniedAndUnknownKeysAreRefused) {
  const acl::AccessTable table = sample_table();
  const acl::PageOrigin local = acl::PageOrigin::local();
  EXPECT_FALSE(acl::resolve(table, "blocked", local, "win", "win").has_value());
  EXPECT_FALSE(acl::resolve(table, "CMD", local, "win", "win").has_value());
  EXPECT_FALSE(acl::resolve(table, "cmd ", local, "win", "win").has_value());
  EXPECT_FALSE(acl::resolve(table, "", local, "win", "win").has_value());
  EXPECT_FALSE(acl::resolve(acl::AccessTable{}, "cmd", local, "win", "win").has_value());
}

TEST(AccessCheck, RefusalText) {
  EXPECT_EQ(acl::not_allowed_text("tts_speak"), "Command tts_speak not allowed by ACL");
  EXPECT_EQ(acl::not_allowed_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(acl::not_allowed_text(""), "Command  not allowed by ACL");
}

TEST(OriginRule, KeepsItsPatternText) {
  const acl::OriginRule rule = remote("https://*.example.com");
  ASSERT_NE(rule.remote_rule(), nullptr);
  EXPECT_EQ(rule.remote_rule()->pattern.text(), "https://*.example.com");
  EXPECT_FALSE(rule.is_local());
  EXPECT_TRUE(acl::OriginRule::local().is_local());
  EXPECT_EQ(acl::OriginRule::local().remote_rule(), nullptr);
}

}  // namespace
