// Pure rules of the shell's sign-in: outcome words, the refresh reply, the command-line lines,
// the log line form and the sign-out watch's stamp bookkeeping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/signin/cli_modes.hpp"
#include "src/signin/outcome_words.hpp"
#include "src/signin/refresh_tokens.hpp"
#include "src/signin/signed_out_watch.hpp"
#include "src/signin/signin_log.hpp"

namespace tovek::signin {
namespace {

using K = NetErrorKind;

// A rejection has a kind of its own. The other two share Kind::Other and differ by their text
// alone, so callers that need to tell them apart must compare the text.
TEST(OutcomeWords, JobErrorsForNetKinds) {
  const struct {
    K kind;
    SigninError::Kind error;
    std::string text;
  } cases[] = {
      {K::Rejected, SigninError::Kind::Refused, "refused"},
      {K::Unavailable, SigninError::Kind::Other, "unavailable"},
      {K::BadReply, SigninError::Kind::Other, "bad-reply"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin_error_for(c.kind).kind(), c.error);
    EXPECT_EQ(signin_error_for(c.kind).text(), c.text);
  }
}

// Pins the numeric codes 0 to 4 as well as the words, so reordering or inserting an enumerator
// fails here.
TEST(OutcomeWords, StartFailures) {
  const struct {
    StartFailure failure;
    std::uint8_t code;
    std::string_view word;
  } cases[] = {
      {StartFailure::NoRecord, 0, "no-record"}, {StartFailure::Refused, 1, "refused"},
      {StartFailure::Offline, 2, "offline"},    {StartFailure::Busy, 3, "busy"},
      {StartFailure::NoVault, 4, "no-vault"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint8_t>(c.failure), c.code);
    EXPECT_EQ(start_failure_word(c.failure), c.word);
  }
  EXPECT_EQ(start_failure_for(K::Rejected), StartFailure::Refused);
  EXPECT_EQ(start_failure_for(K::Unavailable), StartFailure::Offline);
  // At start-up a bad reply and an unreachable platform both become Offline, whereas the jobs
  // above keep them apart as "bad-reply" and "unavailable".
  EXPECT_EQ(start_failure_for(K::BadReply), StartFailure::Offline);
}

// Both members must be present and be strings; their content is passed on untouched, even when
// empty or padded with blanks, and extra members are ignored. Length and blanks are judged later,
// when the record is stored, which is why a refreshed token of 10 bytes ends a start as NoVault
// and not as a bad reply.
TEST(RefreshReply, Members) {
  const struct {
    std::string body;
    std::optional<std::pair<std::string, std::string>> tokens;  // none: BadReply
  } cases[] = {
      {R"({"token":"acc","refreshToken":"ref"})", std::pair{"acc", "ref"}},
      {R"({"token":"","refreshToken":"","user":{"id":"u"}})", std::pair{"", ""}},
      {R"({"token":"  a b ","refreshToken":"r%!"})", std::pair{"  a b ", "r%!"}},
      {R"({"token":"acc"})", std::nullopt},
      {R"({"refreshToken":"ref"})", std::nullopt},
      {R"({"token":"acc","refreshToken":12345})", std::nullopt},
      {R"({"token":null,"refreshToken":"ref"})", std::nullopt},
      {R"(["acc","ref"])", std::nullopt},
      {R"("acc")", std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is parsed before the call, so the reader sees well-formed JSON, but it may be an
    // array or a bare string. Those have to come back as BadReply rather than as an exception.
    const auto r = read_refresh_reply(nlohmann::json::parse(c.body));
    if (!c.tokens) {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error(), K::BadReply) << c.body;
      continue;
    }
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->token, c.tokens->first);
    EXPECT_EQ(r->refresh_token, c.tokens->second);
  }
}

// Being signed out, or finding no record to remove, is a normal answer on standard output with
// status 0. A failed sign-out goes to standard error with status 2, so scripts can tell the two
// apart.
TEST(CommandLineModes, Lines) {
  const struct {
    ModeOutput output;
    bool to_stderr;
    std::string line;
    int status;
  } cases[] = {
      {state_mode_output(true), false, "shared sign-in: signed in\n", 0},
      {state_mode_output(false), false, "shared sign-in: signed out\n", 0},
      {signout_mode_output(true), false, "shared sign-in: signed out (record removed)\n", 0},
      {signout_mode_output(false), false, "shared sign-in: signed out (no record)\n", 0},
      {signout_mode_output(std::unexpected(SigninError::busy())), true, "shared sign-in: sign-out failed (busy)\n",
       2},
      {signout_mode_output(std::unexpected(SigninError::no_vault())), true,
       "shared sign-in: sign-out failed (no-vault)\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.output.to_stderr, c.to_stderr) << c.line;
    EXPECT_EQ(c.output.line, c.line);
    EXPECT_EQ(c.output.status, c.status) << c.line;
  }
}

TEST(SigninLog, LineForm) {
  EXPECT_EQ(signin_log_line("start: off"), "[tovek-signin] start: off\n");
  const std::string handoff = "start: shared session \u2192 ticket hand-off";
  // Counts bytes, not characters: the text has 39 characters, but the arrow takes three bytes in
  // UTF-8, giving 38 + 3 = 41. The log line must carry it through unchanged.
  EXPECT_EQ(handoff.size(), 41u);
  EXPECT_EQ(signin_log_line(handoff), "[tovek-signin] " + handoff + "\n");
}

// Each case starts from `seen` and offers the stamps in order: which of them are acted on, and
// what is seen afterwards.
TEST(SignedOutStamps, ActOnlyOnNewer) {
  const struct {
    std::int64_t seen;
    std::vector<std::int64_t> stamps;
    std::vector<bool> acted;
    std::int64_t after;
  } cases[] = {
      {100, {100}, {false}, 100},             // equal: nothing
      {100, {101}, {true}, 101},              // one more: one action
      {100, {101, 101}, {true, false}, 101},  // focus and watcher on the same stamp: once
      {100, {0}, {false}, 100},               // missing, empty or unreadable file
      {100, {-5}, {false}, 100},              // negative stamp
      {0, {-5, 1}, {false, true}, 1},
      {100, {300, 200}, {true, false}, 300},  // two sign-outs between checks: one action
  };
  for (const auto& c : cases) {
    // The last seen stamp is global to the process, so each case sets it first. From 100, the
    // stamp 300 is newer, is acted on and becomes the seen value; 200 is then below 300 and is
    // passed over.
    last_seen_signed_out_at.store(c.seen);
    std::vector<bool> acted;
    for (auto s : c.stamps) acted.push_back(take_newer_signed_out(s));
    EXPECT_EQ(acted, c.acted) << c.seen;
    EXPECT_EQ(last_seen_signed_out_at.load(), c.after) << c.seen;
  }
}

// The result is the larger of the two values. If marking 120 could lower a seen 500, the stamp 500
// still on disk would look new again and the same sign-out would be acted on twice.
TEST(SignedOutStamps, MarkingSeenNeverLowers) {
  const struct {
    std::int64_t seen, marked, after;
  } cases[] = {{0, 500, 500}, {500, 600, 600}, {500, 500, 500}, {500, 0, 500}, {500, 120, 500}};
  for (const auto& c : cases) {
    last_seen_signed_out_at.store(c.seen);
    mark_signed_out_seen(c.marked);
    EXPECT_EQ(last_seen_signed_out_at.load(), c.after) << c.seen << " " << c.marked;
  }
}

// Gaining focus is the one event here that leads to a look at the stamp; losing it, resizing,
// closing and destroying the window do not.
TEST(SignedOutWatch, OnlyFocusGainedChecks) {
  using shell::WindowEventKind;
  const struct {
    shell::WindowEvent event;
    bool checks;
  } cases[] = {
      {{WindowEventKind::Focused, true}, true}, {{WindowEventKind::Unfocused, false}, false},
      {{WindowEventKind::Resized}, false},      {{WindowEventKind::CloseRequested}, false},
      {{WindowEventKind::Destroyed}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_focus_gained(c.event), c.checks);
}

}  // namespace
}  // namespace tovek::signin
