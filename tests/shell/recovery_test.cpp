/*
 * Covers what the shell does when a load fails: sorting the error into a fault, spacing out the
 * retries, and naming and building the error page. The address of an error page is the link
 * between the parts, as it is made from the page kind, read back into it, and judged like any
 * other caller against the access table. The last test looks at the generated HTML, where
 * configured texts have to appear escaped.
 */
#include "platform/shell/recovery.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"
#include "platform/shell/calling_page.hpp"

namespace {

using namespace tovek;
using shell::ErrorPage;
using shell::LoadFault;

// A GLib error code has meaning only together with its domain, so each case gives both.
struct ErrorCase {
  GQuark domain;
  int code;
  LoadFault fault;
};

TEST(Recovery, OnlyNetworkFailuresAreTriedAgain) {
  const ErrorCase cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFault::Network},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFault::Network},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFault::Network},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFault::Network},
      // A certificate is never a network fault, whatever the kind of TLS failure.
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFault::Certificate},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, LoadFault::Certificate},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, LoadFault::Certificate},
      // What the engine shows no page for: a stopped load, a load that became a download.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFault::None},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadFault::None},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFault::None},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadFault::Other},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadFault::Other},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, LoadFault::Other},
  };
  for (const auto& c : cases) {
    // The error is allocated for this case and freed below; the classifier only looks at it.
    GError* error = g_error_new_literal(c.domain, c.code, "fault");
    EXPECT_EQ(shell::classify_load_error(error), c.fault) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  // A missing error still gets an answer, and not one that leads to a retry.
  EXPECT_EQ(shell::classify_load_error(nullptr), LoadFault::Other);
}

TEST(Recovery, WaitGrowsFromTwoSecondsToAMinute) {
  std::vector<unsigned> waits;
  // Each result is fed back in as the previous wait, starting from 0, which gives the first wait
  // of 2. Doubling 32 would give 64, so the cap of 60 takes over and then holds.
  for (unsigned wait = 0, i = 0; i < 8; ++i) waits.push_back(wait = shell::next_retry_delay(wait));
  EXPECT_EQ(waits, (std::vector<unsigned>{2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(Recovery, ErrorPageAddresses) {
  // Every page has to survive the trip to an address and back.
  for (auto page : {ErrorPage::Unreachable, ErrorPage::Failed, ErrorPage::Crashed, ErrorPage::Certificate})
    EXPECT_EQ(shell::error_page_of(shell::error_page_address(page)), page);
  EXPECT_EQ(shell::error_page_address(ErrorPage::Unreachable), "tovek-error://localhost/unreachable");
  // Only the exact address of a page is recognised. The retry address shares the scheme and host
  // but names no page, and even an added query makes the match fail.
  for (const char* other :
       {"tovek-error://localhost/", "tovek-error://localhost/retry", "tovek-error://localhost/unreachable?x",
        "tovek://localhost/unreachable", "https://app.tovek.io/unreachable", ""})
    EXPECT_FALSE(shell::error_page_of(other)) << other;
}

// The error pages are refused every command in every window, as any page the table does not name;
// the shell's local pages, under the other scheme, are not.
TEST(Recovery, ErrorPagesAreGrantedNoCommand) {
  const acl::AccessTable table = *context::build_access_table(context::build_permission_catalog());
  // With an empty table the loops below would check nothing and still pass.
  ASSERT_FALSE(table.allowed.empty());
  for (auto page : {ErrorPage::Unreachable, ErrorPage::Failed, ErrorPage::Crashed, ErrorPage::Certificate}) {
    const std::string address = shell::error_page_address(page);
    shell::DocumentTracker documents;
    // Committed and reported address are the same here, so a refusal can't come from the two
    // disagreeing.
    documents.committed(address.c_str());
    const auto& caller = documents.caller(address);
    // The host is localhost as on the shell's own pages; the scheme alone sets these apart.
    EXPECT_FALSE(caller.local);
    for (const char* label : {"main", "tovek-battle-1", "private-1"})
      for (const auto& [key, grants] : table.allowed)
        EXPECT_FALSE(shell::judge_call(table, key, documents, caller, label)) << address << " " << key;
  }
  shell::DocumentTracker documents;
  documents.committed("tovek://localhost/index.html");
  // The counterpart to the refusals: the same table does grant a command to a local page, so it is
  // not simply refusing everything.
  EXPECT_TRUE(shell::judge_call(table, "plugin:app|name", documents,
                                documents.caller("tovek://localhost/index.html"), "main"));
}

TEST(Recovery, ErrorPageRunsNoScriptAndEscapesItsWords) {
  shell::ErrorPageTexts texts;
  texts.language = "fa";
  texts.right_to_left = true;
  // Markup in a title has to come out as visible text, never as an element.
  texts.unreachable_title = "<script>alert(1)</script>";
  // The quote matters as much as the ampersand, since an unescaped one would end a quoted
  // attribute.
  texts.retry = "a\"b&c";
  texts.certificate_title = "certificate title";
  texts.crashed_text = "crashed text";
  const std::string html = shell::error_page_html(ErrorPage::Unreachable, texts);
  // Searches the whole page, so it also rules out any script element in the template itself.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&quot;b&amp;c"), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"fa\" dir=\"rtl\">"), std::string::npos);
  // The page's content policy starts from nothing allowed, which blocks scripts even if markup got
  // through.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  // Without scripts, trying again has to be an ordinary link. Its address is the one error_page_of
  // refuses above, so it can't be mistaken for a page.
  EXPECT_NE(html.find("href=\"tovek-error://localhost/retry\""), std::string::npos);
  // Each kind of page picks its own texts from the shared set.
  EXPECT_NE(shell::error_page_html(ErrorPage::Certificate, texts).find(texts.certificate_title),
            std::string::npos);
  EXPECT_NE(shell::error_page_html(ErrorPage::Crashed, texts).find(texts.crashed_text), std::string::npos);
}

}  // namespace
