/*
 * Runs pairs of addresses, one committed by the web view and one reported by the calling document,
 * through a DocumentTracker and then through judge_call with the real access table. A call is
 * granted when both addresses fit together and the table allows the page. The tracker has to be
 * told of the commit before it is asked for the caller, since the verdict rests on both. The other
 * tests cover the tracker's reuse of a parsed address and the exact form an address needs to count
 * as local.
 */
#include "platform/shell/calling_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "context/access_table_contents.hpp"
#include "context/permission_catalog_contents.hpp"

namespace {

using namespace tovek;

const acl::AccessTable& table() {
  // Built on first use and then shared, so the cases are judged by one and the same table.
  static const acl::AccessTable built = *context::build_access_table(context::build_permission_catalog());
  return built;
}

struct Case {
  const char* what;
  const char* committed;  // what the web view committed; null: nothing readable
  const char* reported;   // what the calling document reported
  bool granted;
};

// `plugin:window|title` from the window `main`.
const Case cases[] = {
    {"the panel page itself", "https://app.tovek.io/app/automation", "https://app.tovek.io/app/automation", true},
    {"a history entry of the same document", "https://app.tovek.io/app/automation",
     "https://app.tovek.io/app/other?x=1#frag", true},
    {"the shell's local page", "tovek://localhost/index.html", "tovek://localhost/index.html", true},
    {"a foreign page while the view loads the panel", "https://other.test/poll", "https://other.test/poll", false},
    {"an old panel document after a foreign one committed", "https://other.test/", "https://app.tovek.io/app",
     false},
    {"an old foreign document after the panel committed", "https://app.tovek.io/app", "https://other.test/",
     false},
    {"another host under the local scheme", "tovek://evilhost/index.html", "tovek://evilhost/index.html", false},
    {"the local host with a port", "tovek://localhost:5/index.html", "tovek://localhost:5/index.html", false},
    {"the local page reported while a remote page committed", "https://app.tovek.io/app", "tovek://localhost/",
     false},
    {"an address that does not parse", "https://app.tovek.io/app", "not an address", false},
    {"no address reported", "https://app.tovek.io/app", "", false},
    {"nothing committed", nullptr, "https://app.tovek.io/app", false},
};

TEST(CallingPage, JudgedByTheDocumentThatSentTheCall) {
  // A new tracker for each case keeps one case's commit from reaching the next.
  for (const auto& c : cases) {
    shell::DocumentTracker documents;
    documents.committed(c.committed);
    const auto& caller = documents.caller(c.reported);
    // Command and window stay fixed, so the pair of addresses alone decides the outcome.
    EXPECT_EQ(shell::judge_call(table(), "plugin:window|title", documents, caller, "main").has_value(), c.granted)
        << c.what;
  }
}

TEST(CallingPage, ParsesAnAddressOncePerDocument) {
  shell::DocumentTracker documents;
  documents.committed("https://app.tovek.io/app");
  // Kept as a pointer because the test is about identity: getting the same object back shows that
  // the second request did not build a new one. A different fragment is already a different
  // address and has to come back with its own text.
  const auto* first = &documents.caller("https://app.tovek.io/app");
  EXPECT_EQ(&documents.caller("https://app.tovek.io/app"), first);
  EXPECT_EQ(documents.caller("https://app.tovek.io/app#x").text, "https://app.tovek.io/app#x");
  // A new commit judges the same caller afresh.
  documents.committed("https://other.test/");
  EXPECT_FALSE(documents.is_committed(documents.caller("https://app.tovek.io/app#x")));
}

TEST(CallingPage, LocalOnlyAtTheShellsOwnLocalAddress) {
  EXPECT_TRUE(shell::PageAddress::of("tovek://localhost/index.html").local);
  // Schemes are compared without regard to case.
  EXPECT_TRUE(shell::PageAddress::of("TOVEK://localhost/").local);
  // The host of an address under a scheme of its own keeps its case, and the shell serves only
  // its own lower-case host.
  EXPECT_FALSE(shell::PageAddress::of("tovek://LOCALHOST/").local);
  EXPECT_FALSE(shell::PageAddress::of("tovek://evilhost/").local);
  // The whole host has to match; beginning with localhost is not enough.
  EXPECT_FALSE(shell::PageAddress::of("tovek://localhost.evil/").local);
  // There is no // here, so the address has no host at all.
  EXPECT_FALSE(shell::PageAddress::of("tovek:/index.html").local);
  // The right host under another scheme does not count either.
  EXPECT_FALSE(shell::PageAddress::of("https://localhost/").local);
}

}  // namespace
