// The page script's rules, run in a JavaScriptCore context that stands in for a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripts/page_script.hpp"
#include "src/startup/page_globals.hpp"
#include "tests/script/js_document.hpp"

namespace tovek::test {
namespace {

// Written in the parser's serialised form, because redirect tests compare the replaced address
// with this exact text.
constexpr const char* kStart = "https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6";
// Same origin as `kStart`, with a path that the launcher guard sends back to the panel.
constexpr const char* kLauncher = "https://app.tovek.io/";
constexpr const char* kPanelOrigin = "https://app.tovek.io";

using Calls = std::vector<Call>;
using Posts = std::vector<Posted>;

// The availability question the bridge asks before it speaks. In the bridge tests where it is
// recorded it is call 0, which is why they settle it with `resolve(0, ...)` or `reject(0, ...)`.
const Call kProbe{"tts_available", "{}"};

// Calls are compared as JSON text, so the key order here must be the order in which the bridge
// builds its object. `rate` is inserted unquoted to stand for a number: ("hi", "de", "1.5") gives
// `{"text":"hi","lang":"de","rate":1.5}`.
std::string speak_args(std::string_view text, std::string_view lang, std::string_view rate) {
  return "{\"text\":" + js_string(text) + ",\"lang\":" + js_string(lang) + ",\"rate\":" + std::string(rate) + "}";
}

// A document of the panel with the bridge installed by the main window's script.
DocumentSetup panel_page(Shell shell = Shell::Recording) {
  DocumentSetup setup;
  // The page is already the start address, so the launcher guard has no reason to redirect and the
  // tests see the bridge alone.
  setup.href = kStart;
  setup.shell = shell;
  return setup;
}

void load(JsDocument& doc, std::string_view start = kStart) {
  doc.run_script(main_window_init_script(start, "fa"));
}

// ---- The context itself -------------------------------------------------------------------

TEST(JsContext, RunsPromiseReactionsBeforeEvaluateReturns) {
  // The bridge tests rely on this: after `resolve` they inspect the calls at once, which works
  // only if the `then` handlers have already run. Reading `seen` in a second `eval` shows that
  // they ran before the first one returned.
  JsDocument doc;
  doc.eval("var seen = 0; Promise.resolve().then(function () { seen = 1; });");
  EXPECT_EQ(doc.eval("String(seen)"), "1");
}

TEST(JsContext, UrlStandInUsesTheProjectParser) {
  JsDocument doc;
  // One address covers four normalisations: scheme and host go to lower case, the default port 443
  // is dropped, and `a/..` cancels out.
  EXPECT_EQ(doc.eval("new URL('HTTPS://App.Tovek.IO:443/a/../b?x=1#f').href"), "https://app.tovek.io/b?x=1#f");
  EXPECT_EQ(doc.eval("new URL('http://localhost:5173/').origin"), "http://localhost:5173");
  EXPECT_EQ(doc.eval("new URL('https://app.tovek.io/?a=%20b&c+d=1').searchParams.get('c d')"), "1");
  // `set` changes the first `tvb` where it stands and removes the second; the fragment survives.
  // The guard's address fallback depends on this.
  EXPECT_EQ(doc.eval("var u = new URL('https://h/p?a=1&tvb=5&tvb=6#x'); u.searchParams.set('tvb', '7'); u.href"),
            "https://h/p?a=1&tvb=7#x");
  EXPECT_EQ(doc.eval("try { new URL('not a url'); 'parsed' } catch (e) { e.name }"), "TypeError");
}

// Complements the exact-text table for `quote_page_global` by letting a real engine read the
// literals back. Comparing JSON text keeps NULs and other control characters visible as escapes.
TEST(JsContext, QuotedPageGlobalsReadBackAsTheirText) {
  JsDocument doc;
  const std::vector<std::string> texts = {"plain",
                                          R"(back\slash "quoted")",
                                          "tab\tline\nreturn\r",
                                          std::string("nul\0", 4),
                                          std::string("\0"
                                                      "07\0"
                                                      "8",
                                                      5),
                                          "e\u0301 \u00A0\u200E\u2028\u2029\u0378",
                                          "\U0001F600 \u062E\u0648\u062F it's",
                                          "\x01\x7f"};
  for (const auto& text : texts) {
    const std::string quoted = quote_page_global(text);
    EXPECT_EQ(doc.eval("JSON.stringify(" + quoted + ")"), js_string(text)) << quoted;
    // Strict mode refuses octal-like escapes. For the text NUL, '0', '7', NUL, '8', a short `\0`
    // before the '0' would be misread in sloppy mode as the single character U+0007, while `\0`
    // before the '8' passes there and fails only here.
    EXPECT_EQ(doc.eval("JSON.stringify((function () { 'use strict'; return " + quoted + "; })())"),
              js_string(text))
        << quoted;
  }
}

// ---- Globals --------------------------------------------------------------------------------

TEST(PageScript, LeavesOnlyItsOwnGlobals) {
  JsDocument doc(panel_page());
  doc.eval("var before = Object.getOwnPropertyNames(globalThis);");
  load(doc);
  // Two of the six names, the panel address and the boot language, come from the init script's
  // assignments, the rest from the page script. A helper that leaks out of the page script's own
  // scope shows up as an extra name.
  EXPECT_EQ(
      doc.eval("JSON.stringify(Object.getOwnPropertyNames(globalThis)"
               ".filter(function (n) { return before.indexOf(n) === -1 && n !== 'before'; }).sort())"),
      R"(["__TOVEK_DESKTOP_BRIDGE_INSTALLED__","__TOVEK_DESKTOP__","__TV_BOOT_LANG","__TV_PANEL_URL","__TV_SCOPE_GUARD__","__tvScopeTarget"])");
  EXPECT_EQ(doc.eval("String(__TOVEK_DESKTOP__ === true && __TOVEK_DESKTOP_BRIDGE_INSTALLED__ === true"
                     " && __TV_SCOPE_GUARD__ === true)"),
            "true");
  EXPECT_EQ(doc.eval("typeof __tvScopeTarget"), "function");
  EXPECT_EQ(doc.eval("__TV_PANEL_URL + ' ' + __TV_BOOT_LANG"), std::string(kStart) + " fa");
}

TEST(PageScript, InstallsOnceAPerDocument) {
  JsDocument doc(panel_page());
  load(doc);
  load(doc);
  // A second listener would handle each message twice, so a repeated speak request would be spoken
  // twice.
  EXPECT_EQ(doc.eval("String(__page.listeners.length)"), "1");
}

TEST(PageScript, BridgeStaysOutWhenMarkedInstalled) {
  JsDocument doc(panel_page());
  // The marker is 1 and not `true`: a truthy value is enough to keep the bridge out. Neither the
  // listener nor the `__TOVEK_DESKTOP__` flag appears then.
  doc.eval("window.__TOVEK_DESKTOP_BRIDGE_INSTALLED__ = 1;");
  load(doc);
  EXPECT_EQ(doc.eval("String(__page.listeners.length) + ' ' + typeof __TOVEK_DESKTOP__"), "0 undefined");
}

// ---- Desktop bridge ------------------------------------------------------------------------

TEST(DesktopBridge, FirstSpeakWaitsForTheProbeAndLaterOnesGoStraightThrough) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.speak', text: '  hello  '}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  // Arrives while the probe is pending: answered with the cached false and dropped.
  doc.dispatch("{type: 'tovek.tts.speak', text: 'dropped'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  doc.resolve(0, "true");
  doc.dispatch("{type: 'tovek.tts.speak', text: 'again', lang: 'en-US', rate: 1.5}", kPanelOrigin);
  // "hello" was sent by the reply itself, trimmed and with the default language and rate, so it
  // comes before "again". "dropped" never appears, as only the request that started the probe
  // waits for it.
  EXPECT_EQ(doc.calls(), (Calls{kProbe,
                                {"tts_speak", speak_args("hello", "fa-IR", "1")},
                                {"tts_speak", speak_args("again", "en-US", "1.5")}}));
}

TEST(DesktopBridge, SpeakTextIsCutTo400CodeUnitsThenTrimmed) {
  struct Case {
    std::string text_expr;
    std::string expected;
  };
  // With three blanks and 497 letters, the cut at 400 leaves 3 + 397, and trimming leaves 397.
  // With 399 letters, two blanks and a tail, it leaves 399 letters and one blank, which is then
  // trimmed off. Trimming first would give 400 letters in the former case.
  const std::vector<Case> cases = {
      {"'b'.repeat(500)", std::string(400, 'b')},
      // The cut comes first: three leading blanks count towards the 400.
      {"'   ' + 'c'.repeat(497)", std::string(397, 'c')},
      {"'d'.repeat(399) + '  tail'", std::string(399, 'd')},
      // UTF-16 code units: an emoji is two.
      {"'\\u{1F600}'.repeat(250)",
       [] {
         std::string s;
         // 250 emoji are 500 code units; the cut at 400 keeps 200 whole ones.
         for (int i = 0; i < 200; ++i) s += "\U0001F600";
         return s;
       }()},
      {"'\\n\\t spoken \\u00a0'", "spoken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text_expr);
    JsDocument doc(panel_page());
    load(doc);
    // A ping settles the probe beforehand, so the speak that follows is sent directly and is call
    // 1.
    doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
    doc.resolve(0, "true");
    doc.dispatch("{type: 'tovek.tts.speak', text: " + c.text_expr + "}", kPanelOrigin);
    EXPECT_EQ(doc.calls(), (Calls{kProbe, {"tts_speak", speak_args(c.expected, "fa-IR", "1")}}));
  }
}

// The text is checked before the probe is started, so not even `kProbe` is recorded. Numbers and
// arrays are refused rather than converted to strings.
TEST(DesktopBridge, SpeakWithoutTextCallsNothing) {
  for (const char* data : {"{type: 'tovek.tts.speak', text: ' \\n\\t '}", "{type: 'tovek.tts.speak', text: ''}",
                           "{type: 'tovek.tts.speak', text: 42}", "{type: 'tovek.tts.speak'}",
                           "{type: 'tovek.tts.speak', text: ['hi']}"}) {
    SCOPED_TRACE(data);
    JsDocument doc(panel_page());
    load(doc);
    doc.dispatch(data, kPanelOrigin);
    EXPECT_EQ(doc.calls(), Calls{});
  }
}

// A rate outside the range falls back to 1 instead of being clamped: 2 is kept, but 2.5 becomes 1
// and not 2, and 0 is refused. The string '1' is refused too, since passing it on would show as a
// quoted "1" in the JSON. For the language only the type matters, so an empty string is kept while
// 7 and null give `fa-IR`.
TEST(DesktopBridge, RateAndLanguageDefaults) {
  struct Case {
    const char* fields;
    const char* lang;
    const char* rate;
  };
  const std::vector<Case> cases = {
      {"rate: 0", "fa-IR", "1"},   {"rate: -1", "fa-IR", "1"},      {"rate: 2.5", "fa-IR", "1"},
      {"rate: '1'", "fa-IR", "1"}, {"rate: NaN", "fa-IR", "1"},     {"rate: null", "fa-IR", "1"},
      {"rate: 2", "fa-IR", "2"},   {"rate: 0.25", "fa-IR", "0.25"}, {"lang: ''", "", "1"},
      {"lang: 'de'", "de", "1"},   {"lang: 7", "fa-IR", "1"},       {"lang: null", "fa-IR", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    JsDocument doc(panel_page());
    load(doc);
    doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
    doc.resolve(0, "true");
    doc.dispatch(std::string("{type: 'tovek.tts.speak', text: 'x', ") + c.fields + "}", kPanelOrigin);
    EXPECT_EQ(doc.calls(), (Calls{kProbe, {"tts_speak", speak_args("x", c.lang, c.rate)}}));
  }
}

TEST(DesktopBridge, TrustsOnlyOwnOriginPlatformDomainAndLoopback) {
  struct Case {
    const char* origin;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"https://app.tovek.io", true},
      {"https://tovek.io", true},
      {"https://x.tovek.io", true},
      {"http://x.tovek.io", true},
      {"wss://a.b.tovek.io:8443", true},
      {"https://TOVEK.IO", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"https://127.0.0.1:8443", true},
      {"https://eviltovek.io", false},
      {"https://tovek.io.evil.example", false},
      {"https://localhost.evil.example", false},
      {"http://127.0.0.2", false},
      {"http://[::1]:8080", false},
      {"https://example.com", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    DocumentSetup setup = panel_page();
    // Keeps the page itself off the platform domain. Otherwise the first case would pass just by
    // being the page's own origin and prove nothing about the domain rule.
    setup.href = "https://pages.example.net/panel";
    JsDocument doc(setup);
    load(doc);
    doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", c.origin);
    // A trusted speak shows up as the probe it starts, so the reply need not be settled.
    EXPECT_EQ(doc.calls(), c.trusted ? Calls{kProbe} : Calls{});
  }
}

TEST(DesktopBridge, TrustsThePagesOwnOriginWhateverItIs) {
  DocumentSetup setup = panel_page();
  setup.href = "https://pages.example.net/panel";
  JsDocument doc(setup);
  load(doc);
  doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", "https://pages.example.net");
  EXPECT_EQ(doc.calls(), Calls{kProbe});
}

// Reading `type` of null or undefined would throw, so the data has to be checked first. A pong
// must be ignored because the bridge posts its own answer to the window when a ping has no source,
// and would then receive it. Type names are case-sensitive.
TEST(DesktopBridge, IgnoresMessagesOutsideTheProtocol) {
  JsDocument doc(panel_page());
  load(doc);
  for (const char* data : {"null", "undefined", "'tovek.tts.ping'", "{}", "{type: 5}", "{type: 'other.ping'}",
                           "{type: 'tovek.tts.other'}", "{type: 'tovek.tts.pong'}", "{type: 'Tovek.tts.ping'}"}) {
    doc.dispatch(data, kPanelOrigin);
  }
  EXPECT_EQ(doc.calls(), Calls{});
  EXPECT_EQ(doc.posted(), Posts{});
}

// Unlike the first speak, a stop neither starts the probe nor waits for it: before a positive
// answer it is simply dropped.
TEST(DesktopBridge, StopNeedsAConfirmedProbe) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{});  // no probe either
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);  // probe still pending
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  doc.resolve(0, "true");
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), (Calls{kProbe, {"tts_stop", "{}"}}));
}

// A negative answer is remembered, so the stop neither reaches the shell nor asks again.
TEST(DesktopBridge, StopAfterANegativeProbeCallsNothing) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.resolve(0, "false");
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
}

TEST(DesktopBridge, PingIsAnsweredWithPongOnlyWhenSpeechIsAvailable) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", "https://x.tovek.io");
  // The ping stays unanswered while the probe is pending; its pong is sent once the reply arrives.
  EXPECT_EQ(doc.posted(), Posts{});
  doc.resolve(0, "'yes'");  // any truthy reply counts
  doc.dispatch("{type: 'tovek.tts.ping'}", "http://localhost:3000", Source::None);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  // Each pong is addressed to the origin of the ping it answers. The second ping had no source, so
  // its pong goes to the page's own window, and it used the stored answer, as the single probe
  // shows.
  EXPECT_EQ(doc.posted(), (Posts{{"frame", R"({"type":"tovek.tts.pong"})", "https://x.tovek.io"},
                                 {"window", R"({"type":"tovek.tts.pong"})", "http://localhost:3000"}}));
}

// Silence is the negative answer: no message says that speech is unavailable. The second ping and
// the speak both use the stored false.
TEST(DesktopBridge, PingUnansweredWhenSpeechIsUnavailable) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.resolve(0, "false");
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  EXPECT_EQ(doc.posted(), Posts{});
}

TEST(DesktopBridge, PongToAnOpaqueOriginGoesToAnyOrigin) {
  DocumentSetup setup = panel_page();
  setup.href = "data:text/html,panel";
  // The sender's origin is the text "null" too, so it equals the page's own and is trusted.
  // `postMessage` does not accept "null" as a target origin, hence the "*" in the expected pong.
  setup.origin = "null";
  JsDocument doc(setup);
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", "null");
  doc.resolve(0, "true");
  EXPECT_EQ(doc.posted(), (Posts{{"frame", R"({"type":"tovek.tts.pong"})", "*"}}));
}

TEST(DesktopBridge, FailedPongIsIgnored) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.resolve(0, "true");
  // This pong cannot be delivered. The ping after it is still answered, so the failure neither
  // escapes nor changes the stored answer; the two pongs expected belong to the first and the
  // third ping.
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin, Source::Closed);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  EXPECT_EQ(doc.posted(), (Posts{{"frame", R"({"type":"tovek.tts.pong"})", kPanelOrigin},
                                 {"frame", R"({"type":"tovek.tts.pong"})", kPanelOrigin}}));
}

// A rejected probe counts as a false answer and is kept like one. The speak that was waiting is
// dropped, and the later speak, ping and stop do not start a second probe.
TEST(DesktopBridge, RejectedProbeMeansNoSpeechForTheRestOfTheDocument) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", kPanelOrigin);
  doc.reject(0, "'no speech service'");
  doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", kPanelOrigin);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), Calls{kProbe});
  EXPECT_EQ(doc.posted(), Posts{});
}

TEST(DesktopBridge, RejectedSpeakAndStopRepliesAreNotLookedAt) {
  JsDocument doc(panel_page());
  load(doc);
  doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
  doc.resolve(0, "true");
  doc.dispatch("{type: 'tovek.tts.speak', text: 'one'}", kPanelOrigin);
  // Indexes follow the order of recording: 0 is the probe, 1 the first speak, 2 the stop. Failing
  // the last two leaves the probe's answer as it was, so "two" is still sent without a new probe.
  doc.reject(1, "'spd-say failed'");
  doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
  doc.reject(2, "'no'");
  doc.dispatch("{type: 'tovek.tts.speak', text: 'two'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), (Calls{kProbe,
                                {"tts_speak", speak_args("one", "fa-IR", "1")},
                                {"tts_stop", "{}"},
                                {"tts_speak", speak_args("two", "fa-IR", "1")}}));
}

// Each variant breaks a different step of reaching `core.invoke`: no object, no `core`, a throw,
// and a plain return value. The last one returns `true`, which still does not count as a yes
// because it is no promise; a positive reply would have produced a pong.
TEST(DesktopBridge, WithoutAWorkingPageApiTheProbeAnswersFalse) {
  for (Shell shell : {Shell::None, Shell::NoCore, Shell::Throwing, Shell::NotAPromise}) {
    SCOPED_TRACE(static_cast<int>(shell));
    JsDocument doc(panel_page(shell));
    load(doc);
    doc.dispatch("{type: 'tovek.tts.ping'}", kPanelOrigin);
    doc.dispatch("{type: 'tovek.tts.speak', text: 'hi'}", kPanelOrigin);
    doc.dispatch("{type: 'tovek.tts.stop'}", kPanelOrigin);
    EXPECT_EQ(doc.posted(), Posts{});
    // Only the one probe ever reaches a recording page API.
    EXPECT_EQ(doc.calls(), shell == Shell::NotAPromise ? Calls{kProbe} : Calls{});
  }
}

TEST(DesktopBridge, LooksThePageApiUpAtEachCall) {
  JsDocument doc(panel_page(Shell::None));
  load(doc);
  doc.eval(R"(window.__TOVEK_SHELL__ = { core: { invoke: function (command, args) {
      __page.calls.push({ command: command, args: JSON.stringify(args) });
      return Promise.resolve(true); } } };)");
  doc.dispatch("{type: 'tovek.tts.speak', text: 'late shell'}", kPanelOrigin);
  EXPECT_EQ(doc.calls(), (Calls{kProbe, {"tts_speak", speak_args("late shell", "fa-IR", "1")}}));
}

// ---- scopeTarget ---------------------------------------------------------------------------

struct ScopeCase {
  const char* name;
  const char* start;
  const char* here;
  const char* referrer;
  // The address to go back to, or an empty string when the page is to stay.
  const char* expected;
};

// Makes a failing case print its name instead of the bytes of its pointers.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }

class ScopeTarget : public testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeTarget, Table) {
  const auto& c = GetParam();
  JsDocument doc;
  doc.run_script(page_script());  // no __TV_PANEL_URL: the guard itself stays idle
  // The function is called directly with all three addresses, so neither the bounce count nor the
  // document's own location affects the result.
  EXPECT_EQ(doc.eval("__tvScopeTarget(" + js_string(c.start) + ", " + js_string(c.here) + ", " +
                     js_string(c.referrer) + ")"),
            c.expected);
}

// Has no query, so a returned address shows clearly that nothing from the visited page was carried
// over.
constexpr const char* A = "https://app.tovek.io/app/automation";

// Going back needs a page of the start's exact origin. There, four exact paths count as the
// launcher: `/`, `/home`, `/index.html` and `/index.htm`. The panel is the segment after `/app/`,
// so a start of `/app/automation/deep/page` also covers `/app/automation/other`, while
// `automationx` is another panel, sent back only when the referrer is a launcher page of the same
// origin. Certain parameter names hold the page, with or without a value; they are compared after
// decoding, so `tovek%5Fsso` matches, but with case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScopeTarget,
    testing::Values(
        ScopeCase{"RootGoesBack", A, "https://app.tovek.io/", "", A},
        ScopeCase{"RootWithoutSlashGoesBack", A, "https://app.tovek.io", "", A},
        ScopeCase{"HomeGoesBack", A, "https://app.tovek.io/home", "", A},
        ScopeCase{"IndexHtmlGoesBack", A, "https://app.tovek.io/index.html", "", A},
        ScopeCase{"IndexHtmGoesBack", A, "https://app.tovek.io/index.htm#x", "", A},
        ScopeCase{"ReturnsSerialisedStart", "HTTPS://APP.tovek.io:443/app/automation?standalone=1&sv=1.0.0.6",
                  "https://app.tovek.io/", "", kStart},
        ScopeCase{"OwnPanelStays", A, "https://app.tovek.io/app/automation", "", ""},
        ScopeCase{"OwnPanelSubPageStays", A, "https://app.tovek.io/app/automation/settings", "", ""},
        ScopeCase{"PanelOfDeeperStartStays", "https://app.tovek.io/app/automation/deep/page",
                  "https://app.tovek.io/app/automation/other", "", ""},
        ScopeCase{"SimilarPanelStays", A, "https://app.tovek.io/app/automationx", "", ""},
        ScopeCase{"SimilarPanelFromLauncherGoesBack", A, "https://app.tovek.io/app/automationx",
                  "https://app.tovek.io/", A},
        ScopeCase{"SimilarPanelFromHomeGoesBack", A, "https://app.tovek.io/app/automationx",
                  "https://app.tovek.io/home?x=1", A},
        ScopeCase{"SimilarPanelFromOtherHostLauncherStays", A, "https://app.tovek.io/app/automationx",
                  "https://www.tovek.io/", ""},
        ScopeCase{"SimilarPanelFromOtherPageStays", A, "https://app.tovek.io/app/automationx",
                  "https://app.tovek.io/app/other", ""},
        ScopeCase{"UnparsableReferrerStays", A, "https://app.tovek.io/app/automationx", "::", ""},
        ScopeCase{"AuthParamStays", A, "https://app.tovek.io/?auth=1", "", ""},
        ScopeCase{"HandOffStays", A, "https://app.tovek.io/?ticket=abc&next=%2Fapp%2Fautomation", "", ""},
        ScopeCase{"KeepParamWithoutValueStays", A, "https://app.tovek.io/?x=1&login", "", ""},
        ScopeCase{"EncodedKeepParamStays", A, "https://app.tovek.io/?tovek%5Fsso=1", "", ""},
        ScopeCase{"KeepParamsAreCaseSensitive", A, "https://app.tovek.io/?Ticket=1", "", A},
        ScopeCase{"FallbackParamIsNoKeepParam", A, "https://app.tovek.io/?tvb=1", "", A},
        ScopeCase{"OtherPathStays", A, "https://app.tovek.io/Home", "", ""},
        ScopeCase{"LauncherWithTrailingSlashStays", A, "https://app.tovek.io/home/", "", ""},
        ScopeCase{"OtherHostStays", A, "https://www.tovek.io/", "", ""},
        ScopeCase{"OtherSchemeStays", A, "http://app.tovek.io/", "", ""},
        ScopeCase{"OtherPortStays", A, "https://app.tovek.io:8443/", "", ""},
        ScopeCase{"BrowserPanelNeverGuarded", "https://app.tovek.io/app/browser", "https://app.tovek.io/", "", ""},
        ScopeCase{"BrowserPanelSubPathNeverGuarded", "https://app.tovek.io/app/browser/tab",
                  "https://app.tovek.io/", "", ""},
        ScopeCase{"StartOutsideAppStays", "https://app.tovek.io/dashboard", "https://app.tovek.io/", "", ""},
        ScopeCase{"StartWithEmptySegmentStays", "https://app.tovek.io/app/", "https://app.tovek.io/", "", ""},
        ScopeCase{"StartAppsStays", "https://app.tovek.io/apps/x", "https://app.tovek.io/", "", ""},
        ScopeCase{"UnparsableStartStays", "not a url", "https://app.tovek.io/", "", ""},
        ScopeCase{"UnparsableHereStays", A, "//app.tovek.io/", "", ""},
        // Opaque origins are never the same as each other.
        ScopeCase{"OpaqueOriginsStay", "foo://h/app/automation", "foo://h/", "", ""}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

// ---- Launcher guard ------------------------------------------------------------------------

constexpr const char* kBounceKey = "tovek.scope.bounce";

struct Visit {
  // The addresses handed to `location.replace`, in order; empty when the guard let the page be.
  std::vector<std::string> replaced;
  // The session storage after the load, which a test can feed into the next visit.
  std::map<std::string, std::string> storage;
};

// Loads the main window's script into a fresh document at `here`.
Visit visit(const DocumentSetup& setup, std::string_view start = kStart) {
  JsDocument doc(setup);
  load(doc, start);
  // Both results are read out as plain values here, because the document ends with this function.
  return {doc.replaced(), doc.storage_items()};
}

// `now` is the page's clock in milliseconds, and `storage` is what earlier pages of the same
// session left behind.
DocumentSetup launcher_at(double now, std::map<std::string, std::string> storage = {}) {
  DocumentSetup setup;
  setup.href = kLauncher;
  setup.now = now;
  setup.storage_items = std::move(storage);
  return setup;
}

// Builds the record as the script serialises it, count first and then time: bounce(2, 1'005'000)
// is `{"n":2,"t":1005000}`. Tests compare the text, so the order of the keys matters.
std::string bounce(int n, long long t) {
  return "{\"n\":" + std::to_string(n) + ",\"t\":" + std::to_string(t) + "}";
}

TEST(LauncherGuard, StopsAfterThreeQuickRedirectsAndStartsAgainAfterFifteenQuietSeconds) {
  std::map<std::string, std::string> storage;
  const std::vector<std::string> back = {kStart};
  const std::vector<std::string> stay = {};

  // Each step is a new document that inherits the storage of the one before, as pages visited in
  // turn in one tab do. The count can therefore survive only through the storage.
  auto step = [&](double now) {
    Visit v = visit(launcher_at(now, storage));
    storage = v.storage;
    return v.replaced;
  };
  EXPECT_EQ(step(1'000'000), back);
  EXPECT_EQ(storage.at(kBounceKey), bounce(1, 1'000'000));
  EXPECT_EQ(step(1'005'000), back);
  EXPECT_EQ(storage.at(kBounceKey), bounce(2, 1'005'000));
  // The quiet time runs from the latest redirect, not the first: this is 19.999 s after the start
  // of the series, yet it still counts as the third.
  EXPECT_EQ(step(1'019'999), back);  // 14.999 s after the one before
  EXPECT_EQ(storage.at(kBounceKey), bounce(3, 1'019'999));
  // The record now holds three redirects and is only 1 ms old, so the page stays on the launcher.
  EXPECT_EQ(step(1'020'000), stay);
  // 14.999 s after the last redirect, one millisecond too early for a new series.
  EXPECT_EQ(step(1'034'998), stay);
  EXPECT_EQ(storage.at(kBounceKey), bounce(3, 1'019'999));  // a stop does not touch the record
  EXPECT_EQ(step(1'034'999), back);                         // 15 s after the last redirect
  EXPECT_EQ(storage.at(kBounceKey), bounce(1, 1'034'999));
}

TEST(LauncherGuard, BounceRecordReading) {
  struct Case {
    const char* stored;
    const char* written;  // the record after the redirect; empty: no redirect
  };
  // Fractions are cut, so 2.9 counts as 2 and still allows the redirect that makes it 3. Any count
  // of 3 or more within the time stops, as 7 shows. Valid JSON of the wrong shape, such as null,
  // an array or a bare number, is treated as no record, and the series starts at 1.
  const std::vector<Case> cases = {
      {"", R"({"n":1,"t":1000000})"},
      {R"({"n":2.9,"t":999000})", R"({"n":3,"t":1000000})"},  // fractions dropped
      {R"({"n":3,"t":999000})", ""},
      {R"({"n":7,"t":999000})", ""},
      {R"({"n":3,"t":985000})", R"({"n":1,"t":1000000})"},    // exactly 15 s old
      {R"({"n":"3","t":999000})", R"({"n":1,"t":1000000})"},  // n not a number
      {R"({"n":3,"t":"999000"})", R"({"n":1,"t":1000000})"},  // t not a number
      {R"({"n":3})", R"({"n":1,"t":1000000})"},
      {"null", R"({"n":1,"t":1000000})"},
      {"[3]", R"({"n":1,"t":1000000})"},
      {"4", R"({"n":1,"t":1000000})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::map<std::string, std::string> storage;
    // An empty `stored` means that the item does not exist, not that it holds an empty string.
    if (*c.stored) storage[kBounceKey] = c.stored;
    Visit v = visit(launcher_at(1'000'000, storage));
    if (*c.written) {
      EXPECT_EQ(v.replaced, std::vector<std::string>{kStart});
      EXPECT_EQ(v.storage.at(kBounceKey), c.written);
    } else {
      EXPECT_EQ(v.replaced, std::vector<std::string>{});
      // When the guard holds back, the record must keep its old time. Refreshing it on each stop
      // would push the end of the quiet time further away.
      EXPECT_EQ(v.storage.at(kBounceKey), c.stored);
    }
  }
}

// Text that is not JSON at all is handled differently from JSON of the wrong shape: the guard
// treats the storage as unusable and puts the count into the address. The broken record is left in
// place.
TEST(LauncherGuard, CorruptBounceRecordTakesTheFallback) {
  Visit v = visit(launcher_at(1'000'000, {{kBounceKey, "{n:1"}}));
  EXPECT_EQ(v.replaced, std::vector<std::string>{std::string(kStart) + "&tvb=1"});
  EXPECT_EQ(v.storage.at(kBounceKey), "{n:1");
}

TEST(LauncherGuard, WithoutUsableSessionStorageTheAddressCarriesTheCount) {
  // `RefusesWrites` matters most: reading works and finds no record, so a guard that ignored the
  // failed write would see a first redirect each time and loop without end.
  for (Storage storage : {Storage::Unavailable, Storage::Missing, Storage::RefusesWrites}) {
    SCOPED_TRACE(static_cast<int>(storage));
    auto at = [&](const char* here) {
      DocumentSetup setup = launcher_at(1'000'000);
      setup.href = here;
      setup.storage = storage;
      return visit(setup).replaced;
    };
    EXPECT_EQ(at("https://app.tovek.io/"), std::vector<std::string>{std::string(kStart) + "&tvb=1"});
    // The count is read from the visited address and written, one higher, to the target. A value
    // of 2 or more stops, so this way allows two redirects in a row where the stored record allows
    // three.
    EXPECT_EQ(at("https://app.tovek.io/?tvb=1"), std::vector<std::string>{std::string(kStart) + "&tvb=2"});
    EXPECT_EQ(at("https://app.tovek.io/?tvb=2"), std::vector<std::string>{});
    EXPECT_EQ(at("https://app.tovek.io/home?a=b&tvb=7"), std::vector<std::string>{});
  }
}

TEST(LauncherGuard, FallbackReplacesAnEarlierTvbAndReencodesTheQuery) {
  DocumentSetup setup = launcher_at(1'000'000);
  setup.href = "https://app.tovek.io/?tvb=1";
  setup.storage = Storage::Unavailable;
  Visit v = visit(setup, "https://app.tovek.io/app/automation?tvb=9&q=a%20b&x=%7E#top");
  // The 9 from the start address is overwritten in its place by 1 + 1 = 2, the count from the
  // visited page. Setting a parameter writes the whole query anew in form encoding, so `%20`
  // becomes `+` and `%7E`, decoded to `~`, is encoded back; the fragment is kept.
  EXPECT_EQ(v.replaced, std::vector<std::string>{"https://app.tovek.io/app/automation?tvb=2&q=a+b&x=%7E#top"});
}

TEST(LauncherGuard, DoesNothingInAChildFrame) {
  DocumentSetup setup = launcher_at(1'000'000);
  setup.child_frame = true;
  Visit v = visit(setup);
  EXPECT_EQ(v.replaced, std::vector<std::string>{});
  // No record is written either, so a frame cannot use up the redirects of the top page.
  EXPECT_TRUE(v.storage.empty());
}

TEST(LauncherGuard, NeedsAPanelAddress) {
  // Unset, empty and numeric values are refused, and so is a `String` object, whose `typeof` is
  // "object" although it would convert to a valid address.
  for (const char* globals : {"", "window.__TV_PANEL_URL = '';", "window.__TV_PANEL_URL = 5;",
                              "window.__TV_PANEL_URL = new String('https://app.tovek.io/app/automation');"}) {
    SCOPED_TRACE(globals);
    JsDocument doc(launcher_at(1'000'000));
    doc.eval(globals);
    // The bare page script is run because the init script functions would assign the panel address
    // themselves.
    doc.run_script(page_script());
    EXPECT_EQ(doc.replaced(), std::vector<std::string>{});
    EXPECT_TRUE(doc.storage_items().empty());
  }
}

// The script for further windows sets no boot language; the guard works without it.
TEST(LauncherGuard, FurtherWindowGoesBackToThePanelAddress) {
  JsDocument doc(launcher_at(1'000'000));
  doc.run_script(further_window_init_script(kStart));
  EXPECT_EQ(doc.replaced(), std::vector<std::string>{kStart});
}

TEST(LauncherGuard, ReferrerFromTheLauncherSendsAStrayPanelBack) {
  DocumentSetup setup = launcher_at(1'000'000);
  // Another panel than the start's, so the referrer decides. Each `visit` starts with empty
  // storage, and the first redirect does not count towards the second.
  setup.href = "https://app.tovek.io/app/automationx";
  setup.referrer = "https://app.tovek.io/";
  EXPECT_EQ(visit(setup).replaced, std::vector<std::string>{kStart});
  // A referrer that cannot be read is treated like an absent one: the page stays, and the error
  // does not leave the script.
  setup.referrer_throws = true;
  EXPECT_EQ(visit(setup).replaced, std::vector<std::string>{});
}

TEST(LauncherGuard, RunsOncePerDocument) {
  JsDocument doc(launcher_at(1'000'000));
  load(doc);
  load(doc);
  // The stored count is only 1 after the first load, so it would allow another redirect; it is the
  // marker on the document that prevents the second one.
  EXPECT_EQ(doc.replaced(), std::vector<std::string>{kStart});

  JsDocument marked(launcher_at(1'000'000));
  // With the marker set beforehand the whole guard is skipped, including the definition of
  // `__tvScopeTarget`.
  marked.eval("window.__TV_SCOPE_GUARD__ = true;");
  load(marked);
  EXPECT_EQ(marked.replaced(), std::vector<std::string>{});
  EXPECT_EQ(marked.eval("typeof __tvScopeTarget"), "undefined");
}

}  // namespace
}  // namespace tovek::test
