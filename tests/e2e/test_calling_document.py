"""Page commands are judged by the document that sent them. While a load that the shell started
itself is pending, the web view already names the new address, but the old document still runs
and can call: a page on another host polling then must get nothing, and the panel page that
navigates away keeps its own grants until the other document runs."""

import os
import tempfile
import time
import unittest

from harness import ATTEMPT_JS, Platform, fixture_page, ok, refused, result_data, shell_binary, start, wait_until

FOREIGN = "https://other.test/poll"
PANEL_PATH = "/app/automation?standalone=1&sv=1.0.0.6"
START = "https://app.tovek.io/app/start"
DELAY = 1.0  # before the first byte of the page the shell loads itself

# Polls granted commands every 5 ms; reports each value it ever gets, and its counts every 100 ms.
POLLER = fixture_page(ATTEMPT_JS + """
var counts = {calls: 0, refused: 0}, errors = {};
var calls = [['plugin:app|name', {}], ['tovek_signin_state', {}],
             ['tovek_update_begin', {filename: 'evil.AppImage', total: 4}], ['tovek_update_chunk', {data: 'AAAA'}],
             ['tovek_update_install', {}]];
setInterval(function () {
  calls.forEach(function (c) {
    counts.calls++;
    attempt(c[0], c[1]).then(function (r) {
      if (r.ok) { post('leak', {cmd: c[0], value: r.value}); return; }
      counts.refused++;
      errors[c[0]] = r.error;
    });
  });
}, 5);
setInterval(function () { post('poll', {counts: counts, errors: errors}); }, 100);
post('foreign-up', {});
""")

LANDED = fixture_page(ATTEMPT_JS + """
attempt('plugin:app|name', {}).then(function (r) { post('landed', {href: location.href, answer: r}); });
""")


class ShellStartedLoads(unittest.TestCase):
    """The navigations the shell starts itself, each while a page on another host polls."""

    def setUp(self):
        self.plat = Platform()
        self.plat.clear()
        self.since = self.plat.mark()
        self.tmp = tempfile.mkdtemp(prefix="calls-", dir=os.environ["SANDBOX_DIR"])
        self.signin_dir = os.path.join(self.tmp, "signin")
        os.makedirs(self.signin_dir)
        self.plat.page("/poll", POLLER, host="other.test")

    def lock_path(self):
        return os.path.join(self.signin_dir, "device.lock")

    def write_stamp(self):
        with open(os.path.join(self.signin_dir, "signed-out-at"), "w") as f:
            f.write(f"{int(time.time() * 1000) + 60000}\n")

    def check_row(self, name, script, reload_path, after_foreign_up=lambda: None, hold_lock=False,
                  load_before_poller=False):
        """Starts the shell on a page at START running `script`, which leads to the poller. Once the
        poller runs, `after_foreign_up` makes the shell load `reload_path` itself (its first byte
        delayed); with `load_before_poller` the page has already made it start that load. With
        `hold_lock` the device lock is held from the first page until the poller runs, so that a
        sign-out the page asks for waits for the poller."""
        self.plat.page(reload_path, LANDED, delay=DELAY)
        if reload_path != "/app/start":
            self.plat.page("/app/start", LANDED)
        self.plat.page("/app/start", fixture_page(ATTEMPT_JS + script), times=1, delay=0.5 if hold_lock else 0)
        env = {"TMPDIR": self.tmp, "TOVEK_SIGNIN_DIR": self.signin_dir}
        with start([shell_binary(), START], extra_env=env) as app:
            if hold_lock:
                # The shell's start-up sign-in is over once its window asks for the page.
                self.plat.wait_request("/app/start", since=self.since, timeout=40)
                with open(self.lock_path(), "w") as f:
                    f.write("1\n")
            self.plat.wait_result("foreign-up", since=self.since, timeout=40)
            since = self.since if load_before_poller else self.plat.mark()
            if hold_lock:
                os.unlink(self.lock_path())
            after_foreign_up()
            load = self.plat.wait_request(reload_path.split("?")[0], since=since, timeout=20)
            landed = result_data(self.plat.wait_result("landed", since=load["seq"], timeout=20))
            self.assertTrue(app.running(), app.stderr)
        polls = self.plat.results("poll", since=self.since)
        during = [r for r in polls if load["time"] < r["time"] < load["time"] + DELAY - 0.1]
        # The poller was still running while the shell's own load was pending.
        self.assertTrue(during, f"{name}: no polls while the load was pending")
        self.assertGreater(during[-1]["data"]["counts"]["refused"], 0, name)
        self.assertEqual(self.plat.results("leak", since=self.since), [], name)
        self.assertEqual(during[-1]["data"]["errors"], {
            "plugin:app|name": "Command plugin:app|name not allowed by ACL",
            "tovek_signin_state": "Command tovek_signin_state not allowed by ACL",
            "tovek_update_begin": "Command tovek_update_begin not allowed by ACL",
            "tovek_update_chunk": "Command tovek_update_chunk not allowed by ACL",
            "tovek_update_install": "Command tovek_update_install not allowed by ACL",
        }, name)
        update_dir = os.path.join(self.tmp, "tovek-update")
        self.assertEqual(os.listdir(update_dir) if os.path.exists(update_dir) else [], [], name)
        # The document the shell loaded is judged by its own address again.
        self.assertEqual(landed["answer"], ok("Tovek-automation"), name)

    def test_sign_out_watch_reset(self):
        self.check_row("watch", f"location.href = '{FOREIGN}';", "/app/start", after_foreign_up=self.write_stamp)

    def test_forget_here_loads_the_panel_address(self):
        self.check_row("forget_here", f"""
        attempt('tovek_signin_forget_here', {{}});
        setTimeout(function () {{ location.href = '{FOREIGN}'; }}, 50);
        """, PANEL_PATH, hold_lock=True)

    def test_sign_out_everywhere_from_a_page(self):
        # The shell's own watch follows the sign-out and loads the start address.
        self.check_row("forget", f"""
        attempt('tovek_signin_forget', {{}});
        setTimeout(function () {{ location.href = '{FOREIGN}'; }}, 50);
        """, "/app/start", hold_lock=True)

    def test_permission_request_while_the_watch_reloads(self):
        # The poller asks for the position once the test signals that the shell's load is pending.
        self.plat.page("/ask", fixture_page("""
        post('foreign-up', {});
        var timer = setInterval(function () {
          fetch('/go', {cache: 'no-store', keepalive: true}).then(function (r) {
            if (r.status !== 200 || !timer) return;
            clearInterval(timer);
            timer = null;
            navigator.geolocation.getCurrentPosition(function () { post('asked', {geo: 'position'}); },
              function (e) { post('asked', {geo: e.code === 1 ? 'denied' : 'allowed'}); }, {timeout: 200});
          });
        }, 20);
        """), host="other.test")
        self.plat.page("/app/start", LANDED, delay=DELAY)
        self.plat.page("/app/start", fixture_page("location.href = 'https://other.test/ask';"), times=1)
        env = {"TMPDIR": self.tmp, "TOVEK_SIGNIN_DIR": self.signin_dir}
        with start([shell_binary(), START], extra_env=env):
            self.plat.wait_result("foreign-up", since=self.since, timeout=40)
            since = self.plat.mark()
            self.write_stamp()
            load = self.plat.wait_request("/app/start", since=since, timeout=20)
            self.plat.page("/go", "go", host="other.test")
            asked = self.plat.wait_result("asked", since=since, timeout=20)
            self.plat.wait_result("landed", since=load["seq"], timeout=20)
        # Asked while the view already named the start address, whose host may ask.
        self.assertLess(asked["time"], load["time"] + DELAY)
        self.assertEqual(result_data(asked), {"geo": "denied"})

    def test_further_window_first_load(self):
        self.check_row("further window", f"""
        attempt('tovek_open_window', {{url: 'https://app.tovek.io/app/further', label: 'private-x'}});
        setTimeout(function () {{ location.href = '{FOREIGN}'; }}, 50);
        """, "/app/further", load_before_poller=True)


class LeavingPanelPage(unittest.TestCase):
    """The reverse: the panel page polls while it navigates itself to another host."""

    def test_grants_end_when_the_other_document_runs(self):
        plat = Platform()
        since = plat.mark()
        plat.page("/arrive", fixture_page(ATTEMPT_JS + """
        var first = [];
        for (var i = 0; i < 20; i++) first.push(attempt('plugin:app|name', {}));
        Promise.all(first).then(function (out) { post('arrived', {first: out}); });
        """), host="other.test", delay=DELAY)
        plat.page("/app/leaving", fixture_page(ATTEMPT_JS + """
        var counts = {before: {ok: 0, refused: 0}, leaving: {ok: 0, refused: 0}}, phase = 'before';
        setInterval(function () {
          var during = phase;
          attempt('plugin:app|name', {}).then(function (r) { counts[during][r.ok ? 'ok' : 'refused']++; });
        }, 5);
        setInterval(function () { post('leaving', {counts: counts}); }, 100);
        setTimeout(function () { phase = 'leaving'; location.href = 'https://other.test/arrive'; }, 300);
        """))
        with start([shell_binary(), "https://app.tovek.io/app/leaving"]):
            arrived = result_data(plat.wait_result("arrived", since=since, timeout=40))
        load = plat.requests("/arrive", host="other.test", since=since)[0]
        self.assertEqual(arrived["first"], [refused("Command plugin:app|name not allowed by ACL")] * 20)
        # Until the other document could run (its first byte was held back), the panel page's own
        # calls were granted, also those made while its navigation was pending.
        pending = [r for r in plat.results("leaving", since=since) if r["time"] < load["time"] + DELAY - 0.1]
        counts = pending[-1]["data"]["counts"]
        self.assertGreater(counts["before"]["ok"], 0)
        self.assertGreater(counts["leaving"]["ok"], 0)
        self.assertEqual(counts["before"]["refused"] + counts["leaving"]["refused"], 0)

    def test_back_to_the_panel_page(self):
        plat = Platform()
        since = plat.mark()
        plat.page("/away", fixture_page("setTimeout(function () { history.back(); }, 300);"), host="other.test")
        plat.page("/app/returning", fixture_page(ATTEMPT_JS + """
        var visit = Number(sessionStorage.getItem('visits') || 0) + 1;
        sessionStorage.setItem('visits', visit);
        window.addEventListener('pageshow', function (e) {
          attempt('plugin:app|name', {}).then(function (r) {
            post('shown', {persisted: e.persisted, answer: r});
            if (!e.persisted && visit === 1) location.href = 'https://other.test/away';
          });
        });
        """), headers={"Cache-Control": "max-age=600"})
        with start([shell_binary(), "https://app.tovek.io/app/returning"]):
            wait_until(lambda: len(plat.results("shown", since=since)) >= 2, 40, "the panel page shown again")
            shown = [result_data(r) for r in plat.results("shown", since=since)]
        # Restored from the page cache, the panel page is the committed document again.
        self.assertEqual(shown[:2], [{"persisted": False, "answer": ok("Tovek-automation")},
                                     {"persisted": True, "answer": ok("Tovek-automation")}])


class GoneDocument(unittest.TestCase):
    """A call is answered once, also when its document has gone; the answer reaches no other."""

    def test_answer_after_the_document_has_gone(self):
        plat = Platform()
        since = plat.mark()
        # The sign-in call waits for the platform, which answers after the page has left.
        plat.json_reply("/api/sso/ticket", {"error": "forbidden"}, status=403, delay=2.0)
        plat.page("/app/asking", fixture_page(ATTEMPT_JS + """
        attempt('tovek_signin_mint', {access: 'token'});
        setTimeout(function () { location.href = '/app/next'; }, 200);
        """))
        plat.page("/app/next", fixture_page(ATTEMPT_JS + """
        var replies = [];
        window.addEventListener('__tovek_reply', function (e) { replies.push(e.detail); });
        setTimeout(function () {
          var before = replies.slice();
          attempt('plugin:app|name', {}).then(function (own) { post('next', {stray: before, own: own}); });
        }, 3000);
        """))
        with start([shell_binary(), "https://app.tovek.io/app/asking"]) as app:
            seen = result_data(plat.wait_result("next", since=since, timeout=40))
            app.wait_output(r"\[tovek-signin\] mint: ", timeout=10)
            self.assertTrue(app.running(), app.stderr)
        self.assertEqual(plat.requests("/api/sso/ticket", since=since)[0]["method"], "POST")
        self.assertEqual(seen, {"stray": [], "own": ok("Tovek-automation")})

class SameDocument(unittest.TestCase):
    """History entries and fragments of one document keep it the calling document."""

    def test_history_and_fragments(self):
        plat = Platform()
        since = plat.mark()
        plat.page("/app/moving", fixture_page(ATTEMPT_JS + """
        async function run() {
          var out = {};
          history.pushState({}, '', '/app/moved?step=1');
          out.pushed = [location.pathname, await attempt('tovek_app_ready', {}), await attempt('plugin:app|name', {})];
          location.hash = 'part';
          out.fragment = [location.hash, await attempt('tovek_app_ready', {})];
          history.replaceState({}, '', '/app/replaced');
          out.replaced = [location.pathname, await attempt('tovek_app_ready', {})];
          history.back();
          await new Promise(function (r) { setTimeout(r, 300); });
          out.back = [location.pathname + location.hash, await attempt('tovek_app_ready', {})];
          post('moving', out);
        }
        run();
        """))
        with start([shell_binary(), "https://app.tovek.io/app/moving"]):
            seen = result_data(plat.wait_result("moving", since=since, timeout=40))
        self.assertEqual(seen, {
            "pushed": ["/app/moved", ok(None), ok("Tovek-automation")],
            "fragment": ["#part", ok(None)],
            "replaced": ["/app/replaced", ok(None)],
            "back": ["/app/moved", ok(None)],
        })


if __name__ == "__main__":
    unittest.main()
