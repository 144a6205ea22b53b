// The shared record in a real gnome-keyring on a private session bus, with secret-tool standing
// in for the platform's other desktop shells. Runs inside tests/sandbox/sandbox --keyring.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signin_context.hpp"
#include "test_support.hpp"

namespace tovek::signin {
namespace {

using testing::run_process;
using Clock = std::chrono::steady_clock;

// Long enough to be accepted as a refresh token; a record whose token is "short" reads as no
// record.
const std::string token = "0123456789abcdef";

// The record the store holds, or none; a store failure fails the test.
std::optional<SharedRecord> loaded(const StoreSpec& spec) {
  // The result has two layers: the outer one says whether the store answered, the inner one
  // whether it holds a valid record.
  auto r = load_shared_record(spec);
  if (!r) {
    // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a value.
    // The caller gets the same nullopt as for "no record", but the test is already marked as
    // failed.
    ADD_FAILURE() << "store failure: " << r.error().text;
    return std::nullopt;
  }
  return *r;
}

// Gives each test a clean entry and a second, independent view of the keyring through secret-tool,
// so that what the library writes is not checked by the library alone.
class SharedRecordStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any store call, so that a run outside the sandbox never touches the user's
    // own keyring.
    if (std::getenv("SANDBOX_DIR") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "runs only inside tests/sandbox/sandbox --keyring";
    }
    // Every test has an entry of its own, so the tests can share one keyring.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    spec_ = StoreSpec{"io.tovek.desktop.signin.test." + std::string(info->name()), "shared"};
    // Clears what an interrupted earlier run may have left; it succeeds when there is nothing to
    // delete.
    ASSERT_TRUE(delete_secret(spec_));
  }
  void TearDown() override {
    // TearDown runs even after a skip, when spec_ is still empty and there is no entry to delete.
    if (!spec_.service.empty()) (void)delete_secret(spec_);
  }

  // Stores `secret` as another shell would: the same three lookup attributes, its own label.
  void other_shell_stores(const std::string& secret, const std::string& label = "other shell") {
    // The secret goes in through standard input. A repeated call with the same attributes replaces
    // the earlier item, which lets a test store one case after another.
    const auto r = run_process({"secret-tool", "store", "--label=" + label, "service", spec_.service, "username",
                                spec_.account, "target", "default", "application", "other-shell"},
                               secret);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  // The application attribute is left out of the query so that items of either shell are found.
  // The returned text holds both standard output and standard error, as run_process collects them
  // together.
  std::string search_all() {
    const auto r = run_process({"secret-tool", "search", "--all", "service", spec_.service, "username",
                                spec_.account, "target", "default"});
    return r.output;
  }
  // The tests count "label = ", which secret-tool prints once per item, to get the number of
  // items.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  }

  StoreSpec spec_;
};

// Other shells find the entry by these exact names, so a change here would part this library from
// records already stored. It needs no keyring and so does not use the fixture.
TEST(StoreSpecNames, SharedEntry) {
  const auto spec = store_spec();
  EXPECT_EQ(spec.service, "io.tovek.desktop.signin");
  EXPECT_EQ(spec.account, "shared");
  EXPECT_EQ(store_item_label(spec), "shared@io.tovek.desktop.signin:default (tovek-shared-signin 0.1.0)");
}

TEST_F(SharedRecordStore, WriteThenReadBack) {
  EXPECT_EQ(loaded(spec_), std::optional<SharedRecord>());
  const auto record = make_shared_record("user-1", token);
  ASSERT_TRUE(record);
  ASSERT_TRUE(store_secret(spec_, shared_record_json(*record)));
  EXPECT_EQ(loaded(spec_), record);

  const auto items = search_all();
  EXPECT_EQ(count(items, "label = "), 1) << items;
  EXPECT_NE(items.find("label = " + store_item_label(spec_)), std::string::npos) << items;
  EXPECT_NE(items.find("attribute.application = tovek-shared-signin"), std::string::npos) << items;
  EXPECT_NE(items.find("secret = " + shared_record_json(*record)), std::string::npos) << items;
  // libsecret adds this attribute to items stored under a named schema; ours must carry only the
  // plain attributes.
  EXPECT_EQ(items.find("xdg:schema"), std::string::npos) << items;

  // Writing again replaces the secret of the same item.
  const SharedRecord next{1, "user-1", token + "x", 5};
  ASSERT_TRUE(store_secret(spec_, shared_record_json(next)));
  EXPECT_EQ(loaded(spec_), next);
  // Still one item: a second one under the same attributes would leave it open which of them a
  // lookup returns.
  EXPECT_EQ(count(search_all(), "label = "), 1);
}

// A record may be an object or an array in the order version, user, token, time. A missing time
// reads as 0 and a negative one is kept. An unknown key is ignored, but a fifth array element, a
// repeated key, version 2 or a version written 1.0 makes it no record.
TEST_F(SharedRecordStore, RecordsWrittenByAnotherShell) {
  struct Case {
    std::string secret;
    std::optional<std::int64_t> updated_at;  // none: no record
  };
  const std::string t = token;
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":12})", 12},
      {R"([1,"u",")" + t + R"("])", 0},
      {R"([1,"u",")" + t + R"(",-3])", -3},
      {R"([1,"u",")" + t + R"(",1,2])", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","device":"laptop"})", 0},
      {R"({"v":2,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {" \n\t"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t +
           R"("})"
           "\r\n ",
       0},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("} x)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    other_shell_stores(c.secret);
    const auto r = load_shared_record(spec_);
    // Text that is no valid record is still a successful read: the outer result has a value and
    // the inner one is empty. Only trouble with the store or an unreadable secret is an error.
    ASSERT_TRUE(r.has_value()) << c.secret << ": " << r.error().text;
    // Fatal, so that the updated_at read below is known to be present.
    ASSERT_EQ(r->has_value(), c.updated_at.has_value()) << c.secret;
    if (*r) {
      EXPECT_EQ((*r)->user_id, "u");
      EXPECT_EQ((*r)->refresh_token, t);
      EXPECT_EQ((*r)->updated_at, *c.updated_at) << c.secret;
    }
  }
}

// The bytes are not valid UTF-8. Reporting them as "no record" would hide that an item exists, so
// the error carries unreadable_item, and the delete must work without reading the secret.
TEST_F(SharedRecordStore, SecretThatIsNotTextIsAStoreFailure) {
  other_shell_stores("\xff\xfe");
  const auto r = load_shared_record(spec_);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().text.empty());
  EXPECT_TRUE(r.error().unreadable_item);  // there, and deletable
  ASSERT_TRUE(delete_secret(spec_));
  EXPECT_EQ(count(search_all(), "label = "), 0);
}

// The write finds the item by service, username and target, not by application, so it changes the
// other shell's item in place. The old label surviving shows that the item was updated, not
// deleted and made anew.
TEST_F(SharedRecordStore, OurWriteUpdatesTheItemAnotherShellMade) {
  other_shell_stores(R"({"v":1,"user_id":"old","refresh_token":")" + token + R"("})");
  const SharedRecord mine{1, "new", token, 77};
  ASSERT_TRUE(store_secret(spec_, shared_record_json(mine)));
  const auto items = search_all();
  EXPECT_EQ(count(items, "label = "), 1) << items;
  EXPECT_NE(items.find("label = other shell"), std::string::npos) << items;
  EXPECT_EQ(loaded(spec_), mine);

  // And the other shell reads what we wrote.
  const auto theirs = run_process(
      {"secret-tool", "lookup", "service", spec_.service, "username", spec_.account, "target", "default"});
  // Compared byte for byte, so even an added newline would fail.
  EXPECT_EQ(theirs.output, shared_record_json(mine));
}

// SetUp has already removed the entry, so both calls meet a missing item.
TEST_F(SharedRecordStore, DeleteOfAMissingItemSucceeds) {
  EXPECT_TRUE(delete_secret(spec_));
  EXPECT_TRUE(delete_secret(spec_));
}

TEST_F(SharedRecordStore, DeleteRemovesTheItemAnotherShellMade) {
  other_shell_stores(R"([1,"u",")" + token + R"("])");
  ASSERT_TRUE(delete_secret(spec_));
  EXPECT_EQ(count(search_all(), "label = "), 0);
  EXPECT_EQ(loaded(spec_), std::optional<SharedRecord>());
}

// One item differs in username and the other lacks the target attribute. Each matches our entry in
// part, and neither may be read or deleted by it.
TEST_F(SharedRecordStore, LookupIgnoresOtherEntries) {
  const auto r = run_process({"secret-tool", "store", "--label=x", "service", spec_.service, "username",
                              "someone-else", "target", "default"},
                             R"([1,"u",")" + token + R"("])");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto no_target =
      run_process({"secret-tool", "store", "--label=y", "service", spec_.service, "username", spec_.account},
                  R"([1,"u",")" + token + R"("])");
  ASSERT_EQ(no_target.exit_code, 0) << no_target.output;
  EXPECT_EQ(loaded(spec_), std::optional<SharedRecord>());
  ASSERT_TRUE(delete_secret(spec_));  // leaves the other two alone
  // Searches by service alone, since that is all the two items share. They are cleared the same
  // way afterwards, because TearDown deletes only the item of spec_.
  const auto left = run_process({"secret-tool", "search", "--all", "service", spec_.service});
  EXPECT_EQ(count(left.output, "label = "), 2) << left.output;
  (void)run_process({"secret-tool", "clear", "service", spec_.service});
}

TEST_F(SharedRecordStore, ContextUsesTheSharedEntry) {
  const auto shared = store_spec();
  // This test works on the real entry name instead of one of its own, so it has to clear it before
  // and after; TearDown does not know of it.
  ASSERT_TRUE(delete_secret(shared));
  auto ctx = make_signin_context();
  EXPECT_EQ(ctx.store.service, shared.service);
  EXPECT_EQ(ctx.lock_timeout, std::chrono::seconds(3));
  EXPECT_EQ(loaded(ctx.store), std::optional<SharedRecord>());
  const SharedRecord record{1, "u", token, 1};
  ASSERT_TRUE(store_secret(ctx.store, shared_record_json(record)));
  // The names are spelled out instead of taken from store_spec(), so that a change to them shows
  // up here.
  const auto theirs = run_process(
      {"secret-tool", "lookup", "service", "io.tovek.desktop.signin", "username", "shared", "target", "default"});
  EXPECT_EQ(theirs.output, shared_record_json(record));
  EXPECT_EQ(loaded(ctx.store), record);
  EXPECT_TRUE(delete_secret(shared));
}

// Without a Secret Service every operation fails promptly instead of waiting.
TEST_F(SharedRecordStore, NoSecretServiceIsAStoreFailure) {
  // The operations run in a helper process because each needs a different session bus from the one
  // this process uses. The helper is expected beside the test binary.
  const auto probe = (testing::binary_dir() / "store_probe").string();
  testing::TempDir tmp;
  // A bus of its own with nothing that could be started on demand.
  const auto conf = tmp.path() / "empty-bus.conf";
  testing::write_file(conf,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=" +
                          tmp.path().string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                          "<allow own=\"*\"/></policy></busconfig>\n");
  // Each operation meets two kinds of absence: a bus address with no socket behind it, and a
  // working bus on which nobody offers the service.
  for (const char* op : {"load", "store", "delete"}) {
    auto start = Clock::now();
    // The 20 second limit lies above the 10 seconds asserted below, so a helper that takes 12
    // seconds is reported as slow with its output intact instead of being killed.
    auto r = run_process({probe, op, spec_.service}, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                         std::chrono::seconds(20));
    // The helper exits with 0 even when the store operation fails, so the exit code only shows
    // that it ran; the outcome is in the printed text.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("failure: "), std::string::npos) << op << ": " << r.output;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);

    start = Clock::now();
    r = run_process({"dbus-run-session", "--config-file=" + conf.string(), "--", probe, op, spec_.service}, {}, {},
                    std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("failure: "), std::string::npos) << op << ": " << r.output;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
  }
  // Nothing reached the real keyring.
  EXPECT_EQ(count(search_all(), "label = "), 0);
}

// The sandbox's gnome-keyring-daemon, found by its process name.
pid_t keyring_daemon() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // The kernel cuts the name in comm to 15 characters, so "gnome-keyring-daemon" appears as
    // "gnome-keyring-d". Entries of /proc that are not processes have no comm file and are passed
    // over.
    if (comm && std::getline(comm, name) && name.starts_with("gnome-keyring-d")) {
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return 0;
}

// A daemon that stops answering, or dies, fails every operation within the bound as a failing
// store does, and what it held is as it was once it answers again.
TEST_F(SharedRecordStore, UnansweringServiceIsAStoreFailureWithinTheBound) {
  other_shell_stores(R"({"v":1,"user_id":"kept","refresh_token":"0123456789abcdef"})");
  const pid_t daemon = keyring_daemon();
  // Must hold before any kill: pid 0 would send the signal to this test's whole process group.
  ASSERT_GT(daemon, 0);
  // The store's own bound plus three seconds of slack for a busy machine.
  const auto limit = std::chrono::duration<double>(store_answer_bound).count() + 3.0;
  // SIGSTOP has to come first, as the same daemon must still be there to resume; after SIGKILL it
  // is gone.
  for (int sig : {SIGSTOP, SIGKILL}) {
    ASSERT_EQ(::kill(daemon, sig), 0);
    // Wakes the daemon on any way out of the round, including a failed ASSERT, since a stopped
    // daemon would hold up TearDown and the tests after it. A second SIGCONT does nothing to a
    // running process.
    struct Resume {
      pid_t pid;
      ~Resume() { (void)::kill(pid, SIGCONT); }
    } resume{daemon};
    // A different user from the stored one, so that a write carried out late would show as "other"
    // in place of "kept".
    const auto record = make_shared_record("other", token);
    for (const char* op : {"load", "store", "delete"}) {
      const auto start = Clock::now();
      bool failed = false;
      std::string text;
      if (std::string(op) == "load") {
        auto r = load_shared_record(spec_);
        failed = !r;
        if (failed) text = r.error().text;
      } else if (std::string(op) == "store") {
        auto r = store_secret(spec_, shared_record_json(*record));
        failed = !r;
        if (failed) text = r.error().text;
      } else {
        auto r = delete_secret(spec_);
        failed = !r;
        if (failed) text = r.error().text;
      }
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_TRUE(failed) << strsignal(sig) << ", " << op;
      EXPECT_LT(took, limit) << strsignal(sig) << ", " << op << ": " << text;
    }
    // Only the stopped daemon can be asked again. It is resumed here because the guard acts at the
    // end of the round, after the read. Neither the failed store nor the failed delete may have
    // changed the item.
    if (sig == SIGSTOP) {
      ASSERT_EQ(::kill(daemon, SIGCONT), 0);
      const auto kept = loaded(spec_);
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(kept->user_id, "kept");
    }
  }
}

}  // namespace
}  // namespace tovek::signin
