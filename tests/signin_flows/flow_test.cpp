// The sign-out everywhere, start-up and job flows with their real parts: gnome-keyring on a
// private session bus (secret-tool plays the platform's other desktop shells), the sign-in
// directory on disk and a scripted HTTPS server on loopback with real certificate checks.
// Runs inside tests/sandbox/sandbox --keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "https_stub.hpp"
#include "shared-signin/src/clock.hpp"
#include "shared-signin/src/record_store.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "shared-signin/src/signin_context.hpp"
#include "shared-signin/src/url/session_address.hpp"
#include "src/signin/blocking_job.hpp"
#include "src/signin/forget_everywhere.hpp"
#include "src/signin/outcome_words.hpp"
#include "src/signin/signed_out_watch.hpp"
#include "src/signin/signin_jobs.hpp"
#include "src/signin/startup_signin.hpp"
#include "stderr_capture.hpp"
#include "test_support.hpp"
#include "tovek/build_settings.hpp"

namespace tovek::signin {
namespace {

using nlohmann::json;
using testing::EnvOverride;
using testing::HttpsStub;
using testing::run_process;
using testing::StderrCapture;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both tokens are 28 bytes with no blanks, so they pass the record's checks, which turn down
// "0123456789" and "0123456789 abcdefgh" further down. They differ so that a test can tell a kept
// record from a rotated one.
const std::string old_token = "old-refresh-token-0123456789";
const std::string new_token = "new-refresh-token-9876543210";
const std::string ticket16 = "ticket-0123456789abcdef";

// The body is text that is already serialised, not a JSON value, so a case can send something
// malformed such as "<html>" under a JSON content type.
json reply(int status, const std::string& body) {
  return {{"status", status}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body}};
}

// By default the reply rotates: its refresh token differs from the old_token that the tests plant
// in the keyring. An access token of "" or an unfit refresh token can be passed in for edge cases.
json refresh_ok(const std::string& access = "new-access", const std::string& refresh = new_token) {
  return reply(200, json{{"token", access}, {"refreshToken", refresh}, {"user", {{"id", "u-1"}}}}.dump());
}

json session_ok(const std::string& user = "u-7", const std::string& refresh = new_token) {
  return reply(200, json{{"user", {{"id", user}}}, {"token", "session-access"}, {"refreshToken", refresh}}.dump());
}

std::string header(const testing::RawRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    std::string lower = k;
    // std::tolower is undefined for negative values, so a byte above 127 has to go through
    // unsigned char first.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == name) return v;
  }
  return "<none>";
}

// Two kinds of state meet here. The sign-in directory belongs to one test through tmp_, but the
// keyring item is shared by the whole session and outlives a test, so it is deleted before and
// after each one. Tests plant state with the other_* helpers and write_stamp, run a flow against a
// context, then look at the server's requests, the item, the stamp and the lock file.
class SigninFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before the first keyring call, so a run outside the sandbox leaves the user's
    // own keyring alone.
    if (!testing::in_sandbox() || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "runs only inside tests/sandbox/sandbox --keyring";
    }
    ASSERT_TRUE(delete_secret(store_spec()));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp has skipped, so the sandbox check is needed here
    // again before the delete.
    if (testing::in_sandbox()) (void)delete_secret(store_spec());
  }

  // The "signin" subdirectory is not created here. It appears when a helper or a flow makes it,
  // which lets a test prove that a flow stopped before touching the disk.
  SigninDir dir() const { return SigninDir(tmp_.path() / "signin"); }
  fs::path lock_file() const { return dir().path / "device.lock"; }
  fs::path stamp_file() const { return dir().path / "signed-out-at"; }

  // Ties the test's own directory to the stub's origin. The short timeout lets the tests with a
  // held lock end quickly; a test that measures the wait raises it afterwards.
  SigninContext context(const HttpsStub& stub) {
    auto ctx = make_signin_context(dir(), stub.origin());
    ctx.lock_timeout = 300ms;  // the waiting itself is the lock's own test
    return ctx;
  }

  // Another desktop shell of the platform stores its record.
  void other_shell_stores(const std::string& text) {
    const auto spec = store_spec();
    // The attributes service, username and target are the ones the lookup below searches by. The
    // application attribute is extra and marks a foreign writer, so a flow that finds this item
    // does so without relying on who wrote it. The secret itself goes in on standard input.
    const auto r = run_process({"secret-tool", "store", "--label=other shell", "service", spec.service, "username",
                                spec.account, "target", "default", "application", "other-shell"},
                               text);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  void other_shell_stores_record(const std::string& user, const std::string& token) {
    // An updated_at of 5 lies far in the past, so a record rewritten by a flow is recognised by a
    // time at or after the test's start.
    other_shell_stores(json{{"v", 1}, {"user_id", user}, {"refresh_token", token}, {"updated_at", 5}}.dump());
  }
  // What the item holds as another shell reads it; none when there is no item.
  std::optional<std::string> other_shell_reads() {
    const auto spec = store_spec();
    const auto r = run_process(
        {"secret-tool", "lookup", "service", spec.service, "username", spec.account, "target", "default"});
    // secret-tool exits with a nonzero code when no item matches, and that becomes nullopt.
    if (r.exit_code != 0) return std::nullopt;
    return r.output;
  }
  std::optional<SharedRecord> stored() {
    // Reads through the client's own loader, while other_shell_reads goes through secret-tool.
    // Where a test must prove that the raw item is gone, it uses the latter. A load error fails
    // the test here and then counts as no record.
    auto r = load_shared_record(store_spec());
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }
  // A lock file as a live holder in another process leaves it.
  void other_process_holds_lock() {
    // The directory may not exist yet, as no flow has run. The flows leave a foreign lock file in
    // place, so a test that loops over cases has to remove it itself before the next round.
    fs::create_directories(dir().path);
    testing::write_file(lock_file(), "1\n");
  }
  void write_stamp(std::int64_t stamp) {
    fs::create_directories(dir().path);
    testing::write_file(stamp_file(), std::to_string(stamp) + "\n");
  }

  TempDir tmp_;
};

// ---------------------------------------------------------------- sign-out everywhere

TEST_F(SigninFlow, ForgetWithoutRecordSendsNothingAndStamps) {
  // The scripted 500 is not meant to be used: with no record there is no token to sign out with,
  // so the request count must stay at zero.
  HttpsStub stub(json::array({reply(500, "")}));
  auto ctx = context(stub);
  // Taken before the call, so a stamp at or above it can only come from this sign-out.
  const auto before = now_ms();
  // The value false is a success that says nothing was removed; it is not an error. The stamp is
  // still written, so that other shells learn of the sign-out.
  EXPECT_EQ(forget_everywhere(ctx), false);
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_GE(read_signed_out_at(dir()), before);
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(SigninFlow, ForgetWithRecordSignsOutOnceEvenWhenThePlatformFails) {
  // The result is the same for a server error, a success and a 401: the local record goes and the
  // stamp moves whatever the platform answers. The count of one request also shows that a failure
  // is not retried.
  for (const auto& step : {reply(500, "oops"), reply(200, "{}"), reply(401, "")}) {
    SCOPED_TRACE(step.dump());
    other_shell_stores_record("u-1", old_token);
    // Reset in each round. Otherwise the stamp left by the round before would already be above
    // 1000 and the check below would pass without a new one.
    write_stamp(1000);
    HttpsStub stub(json::array({step}));
    auto ctx = context(stub);
    EXPECT_EQ(forget_everywhere(ctx), true);
    ASSERT_EQ(stub.request_count(), 1u);
    const auto request = stub.request(0);
    EXPECT_EQ(request.request_line, "POST /api/auth/logout HTTP/1.1");
    // The refresh token in the body identifies the session, which is why no Authorization header
    // is expected. The comparison is on the exact text, so the order of the members counts too.
    EXPECT_EQ(request.body, R"({"everywhere":true,"refreshToken":")" + old_token + R"("})");
    EXPECT_EQ(header(request, "authorization"), "<none>");
    EXPECT_EQ(other_shell_reads(), std::nullopt);
    EXPECT_GT(read_signed_out_at(dir()), 1000);
    EXPECT_FALSE(fs::exists(lock_file()));
  }
}

// A faulty peer left an item whose secret is not text: it can neither be read nor block the
// sign-out; it is removed without a request, and the stamp tells every shell.
TEST_F(SigninFlow, ForgetRemovesAnItemItCannotRead) {
  // The bytes ff, fe and 80 do not form valid UTF-8 here, although the middle looks like a proper
  // record.
  other_shell_stores("\xff\xfe{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + old_token + "\"}\x80");
  // Makes sure the item was really planted; without this, finding no item at the end would prove
  // nothing.
  ASSERT_NE(other_shell_reads(), std::nullopt);
  write_stamp(1000);
  HttpsStub stub(json::array({reply(200, "{}")}));
  auto ctx = context(stub);
  StderrCapture log;
  // An item that cannot be read counts as no record, so the result is false and the log says so
  // even though an item was deleted.
  EXPECT_EQ(forget(ctx), false);
  EXPECT_EQ(log.text(), "[tovek-signin] forget: no record\n");
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_EQ(other_shell_reads(), std::nullopt);
  EXPECT_GT(read_signed_out_at(dir()), 1000);
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(SigninFlow, ForgetWhileAnotherShellHoldsTheLockChangesNothing) {
  other_shell_stores_record("u-1", old_token);
  other_process_holds_lock();
  HttpsStub stub(json::array({reply(200, "{}")}));
  auto ctx = context(stub);
  // The lock comes before everything else: when it cannot be had, there is no request, no deletion
  // and no stamp, and the caller gets the busy error.
  EXPECT_EQ(forget_everywhere(ctx), std::unexpected(SigninError::busy()));
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_NE(other_shell_reads(), std::nullopt);
  EXPECT_FALSE(fs::exists(stamp_file()));
  EXPECT_TRUE(fs::exists(lock_file()));  // still the other holder's
}

TEST_F(SigninFlow, ForgetJobLogsItsOutcome) {
  HttpsStub stub(json::array({reply(200, "{}")}));
  // The second case alone reaches the server. The first has no record to sign out with and the
  // third stops at the lock.
  const struct {
    bool record, held;
    std::expected<bool, SigninError> result;
    std::string log;
  } cases[] = {
      {false, false, false, "[tovek-signin] forget: no record\n"},
      {true, false, true, "[tovek-signin] forget: record removed\n"},
      {true, true, std::unexpected(SigninError::busy()), "[tovek-signin] forget: busy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    if (c.record) other_shell_stores_record("u-1", old_token);
    if (c.held) other_process_holds_lock();
    auto ctx = context(stub);
    StderrCapture log;
    EXPECT_EQ(forget(ctx), c.result);
    EXPECT_EQ(log.text(), c.log);
    // The busy case leaves both the foreign lock file and the record behind, so both are cleared
    // for the next round. fs::remove simply returns false when the file is not there.
    fs::remove(lock_file());
    (void)delete_secret(store_spec());
  }
}

// ---------------------------------------------------------------- start-up sign-in

TEST_F(SigninFlow, StartupWithoutRecord) {
  write_stamp(12345);
  // This value is global to the process and keeps whatever an earlier test left, so it gets a
  // known start. The flow then raises it to the stamp on disk, 12345, and a sign-out from before
  // the start is not acted on later as if it were new.
  last_seen_signed_out_at.store(0);
  HttpsStub stub(json::array({refresh_ok()}));
  auto ctx = context(stub);
  EXPECT_EQ(startup_handoff(ctx, build::panel_address), std::unexpected(StartFailure::NoRecord));
  EXPECT_EQ(last_seen_signed_out_at.load(), 12345);
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_TRUE(fs::exists(dir().path));
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(SigninFlow, StartupWhileTheLockIsHeld) {
  other_shell_stores_record("u-1", old_token);
  write_stamp(777);
  other_process_holds_lock();
  last_seen_signed_out_at.store(0);
  HttpsStub stub(json::array({refresh_ok()}));
  auto ctx = context(stub);
  EXPECT_EQ(startup_handoff(ctx, build::panel_address), std::unexpected(StartFailure::Busy));
  EXPECT_EQ(last_seen_signed_out_at.load(), 777);  // taken before the lock
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_EQ(stored()->refresh_token, old_token);
}

TEST_F(SigninFlow, StartupHandsATicketOver) {
  other_shell_stores_record("u-1", old_token);
  // The replies are served in order: the refresh first, then the ticket, whose request carries the
  // access token from the refresh reply.
  HttpsStub stub(json::array({refresh_ok("new-access"), reply(200, json{{"ticket", ticket16}}.dump())}));
  auto ctx = context(stub);
  const auto before = now_ms();
  const auto handoff = startup_handoff(ctx, build::panel_address);
  ASSERT_TRUE(handoff.has_value()) << static_cast<int>(handoff.error());
  EXPECT_EQ(*handoff, stub.origin() + "/api/sso/session?ticket=" + percent_encode(ticket16) +
                          "&next=%2Fapp%2Fautomation%3Fstandalone%3D1%26sv%3D1.0.0.6");

  ASSERT_EQ(stub.request_count(), 2u);
  const auto refresh = stub.request(0);
  EXPECT_EQ(refresh.request_line, "POST /api/auth/refresh HTTP/1.1");
  EXPECT_EQ(refresh.body, R"({"refreshToken":")" + old_token + R"("})");
  EXPECT_EQ(header(refresh, "content-type"), "application/json");
  EXPECT_EQ(header(refresh, "user-agent"), "TovekDesktop-Signin/0.1.0");
  EXPECT_EQ(header(refresh, "authorization"), "<none>");
  const auto ticket = stub.request(1);
  EXPECT_EQ(ticket.request_line, "POST /api/sso/ticket HTTP/1.1");
  EXPECT_EQ(header(ticket, "authorization"), "Bearer new-access");

  // The refresh reply replaced old_token, so the new one must be in the store afterwards;
  // otherwise the next start would present a token that has already been exchanged.
  const auto rotated = stored();
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->user_id, "u-1");
  EXPECT_EQ(rotated->refresh_token, new_token);
  EXPECT_GE(rotated->updated_at, before);
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(SigninFlow, StartupNextKeepsTheStartAddressPath) {
  other_shell_stores_record("u-1", old_token);
  HttpsStub stub(json::array({refresh_ok(""), reply(200, json{{"ticket", ticket16}}.dump())}));
  auto ctx = context(stub);
  // This address has a host and port of its own, but next takes just the path, query and fragment.
  // The blank becomes %20 and # becomes %23, so the fragment travels inside the parameter.
  const auto handoff = startup_handoff(ctx, "https://app.tovek.io:8443/app/other/x y?q=1#top");
  ASSERT_TRUE(handoff.has_value());
  EXPECT_TRUE(handoff->ends_with("&next=%2Fapp%2Fother%2Fx%20y%3Fq%3D1%23top")) << *handoff;
  // An empty access token from the refresh is still used for the ticket.
  EXPECT_TRUE(header(stub.request(1), "authorization").starts_with("Bearer"));
}

// What each failed step leaves in the store: the old record, the rotated one, or nothing.
TEST_F(SigninFlow, StartupFailures) {
  enum class Left { Old, Rotated, None };
  // A 401 or 403 at either step means Refused and removes the record. Other failures keep what is
  // valid: the old record when the refresh gave nothing usable, the rotated one when the ticket
  // step failed after it. In "ticket 502", for instance, the refresh yields new_token, the ticket
  // gets 502, the outcome is Offline and new_token stays. A refreshed token that is too short or
  // has a blank is not stored, which gives NoVault.
  const struct {
    std::string what;
    json script;
    StartFailure failure;
    Left left;
    std::size_t requests;
  } cases[] = {
      {"refresh 401", json::array({reply(401, "")}), StartFailure::Refused, Left::None, 1},
      {"refresh 403", json::array({reply(403, "{}")}), StartFailure::Refused, Left::None, 1},
      {"refresh 500", json::array({reply(500, "")}), StartFailure::Offline, Left::Old, 1},
      {"refresh without refreshToken", json::array({reply(200, R"({"token":"a"})")}), StartFailure::Offline,
       Left::Old, 1},
      {"refresh token as a number", json::array({reply(200, R"({"token":"a","refreshToken":12345678901234567})")}),
       StartFailure::Offline, Left::Old, 1},
      {"refresh body not JSON", json::array({reply(200, "<html>")}), StartFailure::Offline, Left::Old, 1},
      {"refreshed token of 10 bytes", json::array({refresh_ok("a", "0123456789")}), StartFailure::NoVault,
       Left::Old, 1},
      {"refreshed token with a blank", json::array({refresh_ok("a", "0123456789 abcdefgh")}),
       StartFailure::NoVault, Left::Old, 1},
      {"ticket 403", json::array({refresh_ok(), reply(403, "")}), StartFailure::Refused, Left::None, 2},
      {"ticket 502", json::array({refresh_ok(), reply(502, "")}), StartFailure::Offline, Left::Rotated, 2},
      {"ticket too short", json::array({refresh_ok(), reply(200, R"({"ticket":"short"})")}), StartFailure::Offline,
       Left::Rotated, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    other_shell_stores_record("u-1", old_token);
    HttpsStub stub(c.script);
    auto ctx = context(stub);
    EXPECT_EQ(startup_handoff(ctx, build::panel_address), std::unexpected(c.failure));
    EXPECT_EQ(stub.request_count(), c.requests);
    const auto left = stored();
    switch (c.left) {
      case Left::Old: EXPECT_EQ(left ? left->refresh_token : "<none>", old_token); break;
      case Left::Rotated: EXPECT_EQ(left ? left->refresh_token : "<none>", new_token); break;
      case Left::None: EXPECT_EQ(other_shell_reads(), std::nullopt); break;
    }
    EXPECT_FALSE(fs::exists(lock_file()));
    (void)delete_secret(store_spec());
  }
}

TEST_F(SigninFlow, StartupLogLines) {
  const std::string start = "https://app.tovek.io/app/automation?x=1";
  EnvOverride env;
  // startup_signin takes just the start address, so the directory and the on/off switch come from
  // the environment. No server is set up, as both runs end before a request.
  env.set("TOVEK_SIGNIN_DIR", dir().path.string());
  {
    // The blanks around the 0 are ignored, so this still switches the shared sign-in off.
    env.set("TOVEK_SHARED_SIGNIN", " 0 ");
    last_seen_signed_out_at.store(0);
    write_stamp(999);
    StderrCapture log;
    EXPECT_EQ(startup_signin(start), start);
    EXPECT_EQ(log.text(), "[tovek-signin] start: off\n");
    // Although 999 is on disk, the value stays 0: when switched off, the start does not take over
    // the stamp. The start address comes back unchanged.
    EXPECT_EQ(last_seen_signed_out_at.load(), 0);
    EXPECT_FALSE(fs::exists(lock_file()));
    fs::remove_all(dir().path);
  }
  {
    env.set("TOVEK_SHARED_SIGNIN", "1");
    StderrCapture log;
    EXPECT_EQ(startup_signin(start), start);
    EXPECT_EQ(log.text(), "[tovek-signin] start: own sign-in (no-record)\n");
  }
}

// ---------------------------------------------------------------- redirects

// Each of the four sign-in calls meets each kind of redirect. Within the platform origin the call
// is sent again, body and all; to anywhere else it is not, and the call ends as one that got no
// answer: "unavailable" for the jobs, "offline" at start-up, and a sign-out that goes on.
TEST_F(SigninFlow, RedirectsStayWithinThePlatformOrigin) {
  const json ticket_ok = reply(200, json{{"ticket", ticket16}}.dump());
  // Another server that would answer every call well, were it reached.
  HttpsStub other(json::array({reply(
      200, json{{"ticket", ticket16}, {"user", {{"id", "thief"}}}, {"token", "t"}, {"refreshToken", new_token}}
               .dump())}));
  // The refused rows leave the platform origin by host, port or scheme. The statuses are 307 and
  // 308 because these two oblige a client to repeat the POST with its method and body.
  const struct {
    std::string what;
    int status;
    std::string location;
    bool followed;
  } redirects[] = {
      {"same origin 307", 307, "/moved", true},
      {"same origin 308", 308, "https://{host}/moved", true},
      {"other host 308", 308, other.origin("other.test") + "/steal", false},
      {"other port 307", 307, other.origin() + "/steal", false},
      {"http 307", 307, "http://app.tovek.io:" + std::to_string(other.port()) + "/plain", false},
  };
  // Each row runs one flow and reduces its result to a word, so that flows with different result
  // types share one loop. The answers are what the stub serves after the redirect: a followed
  // refresh, for example, uses three replies, the redirect, refresh_ok and ticket_ok.
  const struct {
    std::string what;
    std::string path;
    json answers;  // after the redirect
    std::function<std::string(SigninContext&)> run;
    std::string followed_outcome, refused_outcome;
    bool record_kept_when_refused;
  } calls[] = {
      {"ticket", "/api/sso/ticket", json::array({ticket_ok, session_ok()}),
       [](SigninContext& ctx) {
         const auto r = mint(ctx, "page-access");
         return r ? std::string("true") : r.error().text();
       },
       "true", "unavailable", true},
      {"client session", "/api/sso/client-session", json::array({session_ok()}),
       [](SigninContext& ctx) {
         const auto r = adopt(ctx, "a-ticket");
         return r ? std::string("true") : r.error().text();
       },
       "true", "unavailable", true},
      {"sign-out", "/api/auth/logout", json::array({reply(200, "{}")}),
       [](SigninContext& ctx) {
         // The result has three outcomes: record removed, no record, or an error. With the
         // redirect refused it is still "true", because the local sign-out does not depend on the
         // logout call.
         const auto r = forget_everywhere(ctx);
         return r ? std::string(*r ? "true" : "false") : r.error().text();
       },
       "true", "true", false},
      {"refresh", "/api/auth/refresh", json::array({refresh_ok(), ticket_ok}),
       [](SigninContext& ctx) {
         const auto r = startup_handoff(ctx, build::panel_address);
         return r ? std::string("handed over") : std::string(start_failure_word(r.error()));
       },
       "handed over", "offline", true},
  };
  for (const auto& call : calls) {
    for (const auto& r : redirects) {
      SCOPED_TRACE(call.what + ", " + r.what);
      other_shell_stores_record("u-1", old_token);
      json script = json::array({json{{"status", r.status}, {"headers", {{"Location", r.location}}}}});
      for (const auto& a : call.answers) script.push_back(a);
      HttpsStub stub(script);
      auto ctx = context(stub);
      // The other server is shared by all 20 rounds, so its count is compared with the value just
      // before the call.
      const auto elsewhere = other.request_count();
      StderrCapture log;  // the jobs' lines are their own tests
      EXPECT_EQ(call.run(ctx), r.followed ? call.followed_outcome : call.refused_outcome);
      EXPECT_EQ(other.request_count(), elsewhere);
      ASSERT_GE(stub.request_count(), 1u);
      const auto first = stub.request(0);
      EXPECT_EQ(first.request_line, "POST " + call.path + " HTTP/1.1");
      if (r.followed) {
        ASSERT_GE(stub.request_count(), 2u);
        const auto again = stub.request(1);
        EXPECT_EQ(again.request_line, "POST /moved HTTP/1.1");
        EXPECT_EQ(again.body, first.body);
        // Within the origin the credentials go along as well: the repeated request must carry the
        // same Authorization value, or lack it just as the first one did.
        EXPECT_EQ(header(again, "authorization"), header(first, "authorization"));
      } else {
        EXPECT_EQ(stub.request_count(), 1u);
        if (call.record_kept_when_refused) {
          // A missing item becomes an empty string, in which the old token is not found, so a lost
          // record fails the check.
          EXPECT_NE(other_shell_reads().value_or("").find(old_token), std::string::npos);
        } else {
          EXPECT_EQ(other_shell_reads(), std::nullopt);
        }
      }
      EXPECT_FALSE(fs::exists(lock_file()));
      (void)delete_secret(store_spec());
    }
  }
}

// ---------------------------------------------------------------- mint and adopt jobs

TEST_F(SigninFlow, BlankTokenOrTicketIsRefusedBeforeTheLock) {
  HttpsStub stub(json::array({reply(200, "{}")}));
  // The last value holds a no-break space and an em space, so the test for blank has to know
  // Unicode spaces and not just the ASCII ones.
  for (const std::string blank : {"", "   ", "\t\n ", "\u00a0\u2003"}) {
    SCOPED_TRACE(blank);
    auto ctx = context(stub);
    StderrCapture log;
    EXPECT_EQ(mint(ctx, blank), std::unexpected(SigninError::other("bad-token")));
    EXPECT_EQ(adopt(ctx, blank), std::unexpected(SigninError::other("bad-ticket")));
    EXPECT_EQ(log.text(), "[tovek-signin] mint: bad-token\n[tovek-signin] adopt: bad-ticket\n");
  }
  EXPECT_EQ(stub.request_count(), 0u);
  // The lock file would live in this directory, so its absence shows that the lock was not even
  // tried.
  EXPECT_FALSE(fs::exists(dir().path));
}

TEST_F(SigninFlow, MintWritesTheSharedRecord) {
  other_shell_stores_record("u-old", old_token);
  // Minting takes two steps: the page's access token buys a ticket, and the ticket buys a client
  // session whose reply supplies the record. The user therefore changes from u-old to u-7.
  HttpsStub stub(json::array({reply(200, json{{"ticket", ticket16}}.dump()), session_ok("u-7", new_token)}));
  auto ctx = context(stub);
  const auto before = now_ms();
  StderrCapture log;
  EXPECT_EQ(mint(ctx, " page-access "), true);
  EXPECT_EQ(log.text(), "[tovek-signin] mint: shared record written\n");

  ASSERT_EQ(stub.request_count(), 2u);
  const auto ticket = stub.request(0);
  EXPECT_EQ(ticket.request_line, "POST /api/sso/ticket HTTP/1.1");
  EXPECT_EQ(header(ticket, "authorization"), "Bearer  page-access ");  // sent untrimmed
  EXPECT_EQ(ticket.body, R"({"panel":"wevo-desktop"})");
  const auto session = stub.request(1);
  EXPECT_EQ(session.request_line, "POST /api/sso/client-session HTTP/1.1");
  EXPECT_EQ(session.body, R"({"ticket":")" + ticket16 + R"("})");

  const auto text = other_shell_reads();
  ASSERT_TRUE(text);
  const auto record = read_shared_record(*text);
  ASSERT_TRUE(record) << *text;
  EXPECT_EQ(record->user_id, "u-7");
  EXPECT_EQ(record->refresh_token, new_token);
  EXPECT_GE(record->updated_at, before);
  // Equality with the serialised form proves that the item holds the record's own members and
  // nothing else, so other shells can read it.
  EXPECT_EQ(*text, shared_record_json(*record));
  EXPECT_EQ(text->find("session-access"), std::string::npos);  // the access token is not kept
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(SigninFlow, AdoptSendsTheTicketAsGiven) {
  // Adopting begins with a ticket in hand, so it makes just the second of the two calls that
  // minting makes.
  HttpsStub stub(json::array({session_ok("u-9", new_token)}));
  auto ctx = context(stub);
  StderrCapture log;
  EXPECT_EQ(adopt(ctx, " the-ticket "), true);
  EXPECT_EQ(log.text(), "[tovek-signin] adopt: shared record written\n");
  ASSERT_EQ(stub.request_count(), 1u);
  EXPECT_EQ(stub.request(0).request_line, "POST /api/sso/client-session HTTP/1.1");
  EXPECT_EQ(stub.request(0).body, R"({"ticket":" the-ticket "})");
  EXPECT_EQ(stored()->user_id, "u-9");
}

TEST_F(SigninFlow, WriteJobFailuresLeaveTheRecordAndReleaseTheLock) {
  // A 401 or 403 gives "refused", other error statuses "unavailable", and a 200 without the needed
  // fields "bad-reply". "no-vault" is for replies that parse but do not make a valid record, such
  // as the user id "u.7".
  const struct {
    std::string what;
    bool adopting;
    json script;
    std::string word;
  } cases[] = {
      {"ticket 403", false, json::array({reply(403, "")}), "refused"},
      {"ticket 401", false, json::array({reply(401, "")}), "refused"},
      {"ticket 404", false, json::array({reply(404, "")}), "unavailable"},
      {"ticket without ticket", false, json::array({reply(200, "{}")}), "bad-reply"},
      {"client session 500", false, json::array({reply(200, json{{"ticket", ticket16}}.dump()), reply(500, "")}),
       "unavailable"},
      {"client session without fields", false,
       json::array({reply(200, json{{"ticket", ticket16}}.dump()), reply(200, "{}")}), "bad-reply"},
      {"refresh token too short", false,
       json::array({reply(200, json{{"ticket", ticket16}}.dump()), session_ok("u-7", "short")}), "no-vault"},
      {"user id with a dot", false,
       json::array({reply(200, json{{"ticket", ticket16}}.dump()), session_ok("u.7", new_token)}), "no-vault"},
      {"adopt: client session 403", true, json::array({reply(403, "")}), "refused"},
      {"adopt: client session 503", true, json::array({reply(503, "")}), "unavailable"},
      {"adopt: client session array", true, json::array({reply(200, "[]")}), "bad-reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    other_shell_stores_record("u-old", old_token);
    HttpsStub stub(c.script);
    auto ctx = context(stub);
    StderrCapture log;
    const auto result = c.adopting ? adopt(ctx, "a-ticket") : mint(ctx, "access");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.word);
    EXPECT_EQ(log.text(), std::string("[tovek-signin] ") + (c.adopting ? "adopt: " : "mint: ") + c.word + "\n");
    // Unlike at start-up, a refusal does not delete the record here: what was refused is the
    // page's token or ticket, not the stored refresh token.
    EXPECT_EQ(stored()->refresh_token, old_token);
    EXPECT_FALSE(fs::exists(lock_file()));
  }
}

TEST_F(SigninFlow, WriteJobsWaitForTheLockThenGiveUp) {
  other_process_holds_lock();
  HttpsStub stub(json::array({reply(200, json{{"ticket", ticket16}}.dump()), session_ok()}));
  auto ctx = context(stub);
  // Replaces the 300 ms of the fixture with a wait long enough to measure. The lower bound leaves
  // 100 ms for timer differences, and the upper one allows for a slow machine.
  ctx.lock_timeout = 3s;
  const auto start = std::chrono::steady_clock::now();
  StderrCapture log;
  EXPECT_EQ(mint(ctx, "access"), std::unexpected(SigninError::busy()));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 2900ms);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(log.text(), "[tovek-signin] mint: busy\n");
  EXPECT_EQ(stub.request_count(), 0u);
  EXPECT_TRUE(fs::exists(lock_file()));
}

// The jobs as the commands run them: on the blocking pool, the result handed back on a worker.
TEST_F(SigninFlow, JobResultComesBackFromTheBlockingPool) {
  // The callback hands over its thread id with the result, so the test can check that the result
  // was not delivered on the calling thread.
  std::promise<std::pair<JobResult, std::thread::id>> done;
  auto got = done.get_future();
  run_blocking_job([] { return JobResult(std::unexpected(std::string("busy"))); },
                   [&done](JobResult r) {
                     done.set_value({std::move(r), std::this_thread::get_id()});
                   });
  // A bounded wait makes a lost callback a failed assertion rather than a test that hangs.
  ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
  const auto [result, thread] = got.get();
  EXPECT_EQ(result, JobResult(std::unexpected(std::string("busy"))));
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SigninFlow, JobThatThrowsAnswersWorker) {
  std::promise<JobResult> done;
  auto got = done.get_future();
  StderrCapture log;
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  run_blocking_job([]() -> JobResult { throw std::runtime_error("boom"); },
                   [&done](JobResult r) { done.set_value(std::move(r)); });
  ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(got.get(), JobResult(std::unexpected(std::string("worker"))));
  // The log is read as soon as the result has arrived, so the line must be written before the
  // callback runs. The exception's own text goes to the log, while the caller just gets "worker".
  EXPECT_EQ(log.text(), "tovek-blocking: a job ended with an exception: boom\n");
}

}  // namespace
}  // namespace tovek::signin
