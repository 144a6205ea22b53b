/*
 * Checks how a name suggested by a server is turned into a plain file name, how a number is added
 * when that name is taken, which addresses the access table makes trusted, and how an address is
 * shortened for the log. The tests are mostly tables of input and expected result. The trust test
 * builds the full application context, so it follows the grants the shell really uses.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/app_context_builder.hpp"
#include "platform/shell/download_names.hpp"
#include "platform/shell/trusted_pages.hpp"

namespace tovek::shell {
namespace {

TEST(DownloadNames, AServersNameBecomesAPlainVisibleName) {
  // Both kinds of slash separate folders and only the last part stays, so ..\\..\\Start
  // Menu\\run.bat gives run.bat. Leading dots and spaces go, as do trailing spaces and control
  // characters, while a trailing dot stays. When nothing is left, or the bytes are not valid
  // UTF-8, the name is download.
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Start Menu\\run.bat", "run.bat"},
      {".hidden.pdf", "hidden.pdf"},
      {". . .x", "x"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"name.  ", "name."},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"\xff\xfe.txt", "download"},
      {"گزارش.pdf", "گزارش.pdf"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
}

TEST(DownloadNames, ALongNameKeepsItsExtensionAndWholeCharacters) {
  std::string base;
  for (int i = 0; i < 200; ++i) base += "ش";  // two bytes each
  // The input is 200 * 2 + 4 = 404 bytes, well over the 240 allowed. Ending in a complete letter
  // before .pdf shows that the cut fell between characters.
  auto name = safe_download_name(base + ".pdf");
  EXPECT_LE(name.size(), 240u);
  EXPECT_TRUE(name.ends_with("ش.pdf"));
}

TEST(DownloadNames, TakenNamesGetANumberBeforeTheExtension) {
  // Zero leaves the name alone. The number goes before the last dot only, so archive.tar.gz
  // becomes archive.tar (1).gz; a dot at the very end counts too, with an empty extension after
  // it.
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"report.pdf", 0, "report.pdf"},   {"report.pdf", 1, "report (1).pdf"},
      {"report", 2, "report (2)"},       {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"Makefile.", 3, "Makefile (3)."},
  };
  for (const auto& [name, n, expected] : cases) EXPECT_EQ(numbered_name(name, n), expected);
}

TEST(TrustedPages, TheAccessTablesRemoteGrantsDecide) {
  auto context = context::build_app_context(context::make_asset_store());
  ASSERT_TRUE(context) << context.error();
  // A reference into the context, which therefore has to outlive it.
  const auto& table = context->access_table;
  // Subdomains at any depth match but the bare domain does not, and another port or plain http is
  // refused. A blob address is refused even though an allowed origin stands inside it.
  const std::pair<std::string, bool> cases[] = {
      {"https://app.tovek.io/files/report.pdf?ticket=x", true},
      {"https://a.b.tovek.io/x", true},
      {"https://tovek.io/x", false},
      {"https://app.tovek.io:8443/x", false},
      {"http://app.tovek.io/x", false},
      {"https://app.tovek.io.evil.example/x", false},
      {"https://evil.example/x", false},
      {"data:text/plain,hi", false},
      {"blob:https://app.tovek.io/0a1b", false},
      {"tovek://localhost/index.html", false},
      {"not an address", false},
  };
  for (const auto& [address, trusted] : cases)
    EXPECT_EQ(is_trusted_https_address(table, address), trusted) << address;
}

TEST(TrustedPages, LogAddressesLoseUserQueryAndFragment) {
  EXPECT_EQ(address_for_log("https://u:p@app.tovek.io:8443/a/b?ticket=SECRET#f"), "https://app.tovek.io:8443/a/b");
  // For data and blob addresses only the scheme is kept, because the rest is the content itself or
  // an identifier.
  EXPECT_EQ(address_for_log("data:text/plain,secret"), "data:");
  EXPECT_EQ(address_for_log("blob:https://app.tovek.io/0a1b"), "blob:");
  EXPECT_EQ(address_for_log("::"), "(unreadable address)");
}

}  // namespace
}  // namespace tovek::shell
