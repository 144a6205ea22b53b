"""The sign-in page commands called by real pages in the real shell: their replies,
their effects on the keyring (secret-tool plays the platform's other desktop
shells), on the sign-in directory and on the wire, and the own-page guard."""

import json
import os
import tempfile
import time
import unittest

from harness import ATTEMPT_JS, PANEL_ADDRESS, fixture_page, ok, refused, result_data, shell_binary, start
from signin_store import SigninScenario, clear_store, signin_lines, store_record, stored

TICKET = "platform-ticket-0123456789"
MINTED = "minted-refresh-token-0123456789"
SHARED = "shared-refresh-token-9876543210"
WALL_TEXT = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"

# Every page of these scenarios has a cookie, to show what a sign-out clears.
PAGE_JS = ATTEMPT_JS + """
document.cookie = 'session=page; path=/; max-age=3600';
"""

LANDING = fixture_page("post('landed', {href: location.href, cookie: document.cookie});")


class SigninCommands(SigninScenario):
    def shell(self, path, **env):
        return start([shell_binary(), "https://app.tovek.io" + path],
                     extra_env={"TOVEK_SIGNIN_DIR": self.dir, **env})

    def once(self, path, script, host="app.tovek.io"):
        """Serves the script page on the first load only; later loads land on LANDING."""
        self.plat.page(path, LANDING, host=host)
        self.plat.page(path, fixture_page(PAGE_JS + script), host=host, times=1)

    def one_call(self, path, command, args):
        """A page that calls one command: its reply and the shell's log."""
        self.once(path, f"attempt('{command}', {args}).then(function (r) {{ post('called', r); }});")
        with self.shell(path) as app:
            seen = result_data(self.plat.wait_result("called", since=self.since, timeout=40))
            return seen, app.stderr

    def cookie_sent_with(self, name, since=0):
        """The cookie header of the request that posted result `name`."""
        for r in self.plat.requests(path="/__result", since=since or self.since):
            if json.loads(r["body"]).get("name") == name:
                return r["headers"].get("cookie")
        return "<no such result>"

    def stamp(self):
        try:
            with open(os.path.join(self.dir, "signed-out-at")) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def test_state_mint_share_forget(self):
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        self.plat.json_reply("/api/sso/client-session",
                             {"user": {"id": "u-8"}, "token": "session-access-2", "refreshToken": SHARED})
        self.plat.json_reply("/api/sso/client-session",
                             {"user": {"id": "u-7"}, "token": "session-access-1", "refreshToken": MINTED}, times=1)
        self.plat.json_reply("/api/auth/logout", {})
        self.once("/app/signin", """
        attempts([
          ['state0', 'tovek_signin_state', {}],
          ['mint', 'tovek_signin_mint', {access: 'page-access'}],
          ['state1', 'tovek_signin_state', {}],
        ]).then(async function (out) {
          out.after_mint = await attempt('plugin:app|name', {});
          Object.assign(out, await attempts([
            ['share', 'tovek_signin_share', {ticket: ' page-ticket '}],
            ['state2', 'tovek_signin_state', {}],
            ['no_access', 'tovek_signin_mint', {}],
            ['number_ticket', 'tovek_signin_share', {ticket: 5}],
            ['forget', 'tovek_signin_forget', {}],
          ]));
          post('signin', out);
        });
        """)
        with self.shell("/app/signin") as app:
            seen = result_data(self.plat.wait_result("signin", since=self.since, timeout=40))
            # The process's own watch follows its sign-out: browsing data cleared, start address.
            landed = result_data(self.plat.wait_result("landed", since=self.since, timeout=15))
            time.sleep(2)
            log = app.stderr

        self.assertEqual(seen["state0"], ok({"signed_in": False}))
        self.assertEqual(seen["mint"], ok(True))
        self.assertEqual(seen["state1"], ok({"signed_in": True}))
        self.assertEqual(seen["share"], ok(True))
        self.assertEqual(seen["state2"], ok({"signed_in": True}))
        self.assertEqual(seen["no_access"], refused(
            "invalid args `access` for command `tovek_signin_mint`: command tovek_signin_mint missing required key access"))
        self.assertEqual(seen["number_ticket"], refused(
            "invalid args `ticket` for command `tovek_signin_share`: invalid type: integer `5`, expected a string"))
        self.assertEqual(seen["forget"], ok(True))
        self.assertIsNone(stored())

        (ticket,) = self.plat.requests(path="/api/sso/ticket", since=self.since)
        self.assertEqual(ticket["headers"]["authorization"], "Bearer page-access")
        self.assertEqual(ticket["body"], b'{"panel":"wevo-desktop"}')
        sessions = self.plat.requests(path="/api/sso/client-session", since=self.since)
        self.assertEqual([s["body"] for s in sessions],
                         [b'{"ticket":"' + TICKET.encode() + b'"}', b'{"ticket":" page-ticket "}'])
        (logout,) = self.plat.requests(path="/api/auth/logout", since=self.since)
        # The record that share wrote is the one signed out.
        self.assertEqual(logout["body"], b'{"everywhere":true,"refreshToken":"' + SHARED.encode() + b'"}')
        self.assertIsNotNone(self.stamp())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))

        self.assertEqual(landed, {"href": "https://app.tovek.io/app/signin", "cookie": ""})
        self.assertEqual(self.cookie_sent_with("signin"), "session=page")
        loads = self.plat.requests(path="/app/signin", method="GET", since=self.since)
        self.assertEqual(len(loads), 2)
        self.assertNotIn("cookie", loads[1]["headers"])

        self.assertEqual(signin_lines(log), [
            "start: own sign-in (no-record)",
            "mint: shared record written",
            "adopt: shared record written",
            "forget: record removed",
            WALL_TEXT,
        ])
        for secret in (TICKET, MINTED, SHARED, "page-access", "page-ticket", "session-access"):
            self.assertNotIn(secret, log)

    def test_record_written_by_mint(self):
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        self.plat.json_reply("/api/sso/client-session",
                             {"user": {"id": "u-7"}, "token": "session-access-1", "refreshToken": MINTED})
        self.once("/app/mint", """
        attempt('tovek_signin_mint', {access: 'page-access'}).then(function (r) { post('minted', r); });
        """)
        before = int(time.time() * 1000)
        with self.shell("/app/mint"):
            self.assertEqual(result_data(self.plat.wait_result("minted", since=self.since, timeout=40)), ok(True))
            record = stored()
            self.assertEqual((record["v"], record["user_id"], record["refresh_token"]), (1, "u-7", MINTED))
            self.assertGreaterEqual(record["updated_at"], before)
            self.assertEqual(list(record), ["v", "user_id", "refresh_token", "updated_at"])
        self.assertEqual(os.listdir(self.dir), [])  # the lock taken and removed, no stamp

    def test_blank_access_token(self):
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        self.once("/app/blank", """
        attempts([
          ['blank', 'tovek_signin_mint', {access: '  \\t '}],
          ['blank_ticket', 'tovek_signin_share', {ticket: ' '}],
        ]).then(function (out) { post('blank', out); });
        """)
        signin_dir = os.path.join(self.dir, "blank")
        with self.shell("/app/blank", TOVEK_SIGNIN_DIR=signin_dir) as app:
            seen = result_data(self.plat.wait_result("blank", since=self.since, timeout=40))
            log = app.stderr
        self.assertEqual(seen, {"blank": refused("bad-token"), "blank_ticket": refused("bad-ticket")})
        self.assertEqual(os.listdir(signin_dir), [])  # no lock file was made
        self.assertEqual(self.plat.requests(prefix=True, path="/api/sso/", since=self.since), [])
        self.assertEqual(signin_lines(log)[1:], ["mint: bad-token", "adopt: bad-ticket"])

    def test_mint_refused_by_the_platform(self):
        store_record("u-1", "other-refresh-token-0123456789")
        self.plat.json_reply("/api/sso/ticket", {"error": "forbidden"}, status=403)
        seen, log = self.one_call("/app/refused", "tovek_signin_mint", "{access: 'page-access'}")
        self.assertEqual(seen, refused("refused"))
        self.assertEqual(stored()["refresh_token"], "other-refresh-token-0123456789")
        self.assertEqual(self.plat.requests(path="/api/sso/client-session", since=self.since), [])
        self.assertIn("mint: refused", signin_lines(log))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))

    def test_share_reply_with_junk_after_a_nul(self):
        store_record("u-1", "other-refresh-token-0123456789")
        reply = json.dumps({"user": {"id": "u-8"}, "token": "session-access-2", "refreshToken": SHARED})
        self.plat.route("/api/sso/client-session", method="POST", headers={"Content-Type": "application/json"},
                        body_bytes=reply.encode() + b"\0garbage")
        seen, log = self.one_call("/app/nul", "tovek_signin_share", "{ticket: 'page-ticket'}")
        self.assertEqual(seen, refused("bad-reply"))
        self.assertEqual(stored()["refresh_token"], "other-refresh-token-0123456789")
        self.assertEqual(len(self.plat.requests(path="/api/sso/client-session", since=self.since)), 1)
        self.assertIn("adopt: bad-reply", signin_lines(log))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))

    def test_forget_here_resets_the_calling_window(self):
        for env, lines, stamped in (
                ({}, ["forget: no record", "forget: this app clears its cookies now"], True),
                ({"TOVEK_SHARED_SIGNIN": "0"}, ["forget: this app clears its cookies now"], False)):
            with self.subTest(env=env):
                self.plat.clear()
                since = self.plat.mark()
                signin_dir = tempfile.mkdtemp(prefix="signin-")
                self.once("/app/here", """
                fetch('/__result', {method: 'POST', body: JSON.stringify({name: 'here-ready'})}).then(function () {
                  attempt('tovek_signin_forget_here', {});
                });
                """)
                with self.shell("/app/here", TOVEK_SIGNIN_DIR=signin_dir, **env) as app:
                    loaded = self.plat.wait_result("panel-loaded", since=since, timeout=40)
                    time.sleep(3)  # the watch has had two chances to act on the new stamp
                    log = app.stderr
                self.assertEqual(loaded["data"]["href"], PANEL_ADDRESS)
                self.assertEqual(self.cookie_sent_with("here-ready", since), "session=page")
                (panel,) = self.plat.requests(path="/app/automation?standalone=1&sv=1.0.0.6", since=since)
                self.assertNotIn("cookie", panel["headers"])
                self.assertEqual(signin_lines(log)[1:], lines)
                self.assertEqual(os.path.exists(os.path.join(signin_dir, "signed-out-at")), stamped)
                # Its own sign-out is not followed a second time: no reload of the start address.
                self.assertEqual(len(self.plat.requests(path="/app/here", method="GET", since=since)), 1)

    def test_switch_off(self):
        store_record()
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        self.once("/app/off", """
        attempts([
          ['state', 'tovek_signin_state', {}],
          ['mint', 'tovek_signin_mint', {access: 'page-access'}],
          ['share', 'tovek_signin_share', {ticket: 'page-ticket'}],
          ['forget', 'tovek_signin_forget', {}],
        ]).then(function (out) { post('off', out); });
        """)
        with self.shell("/app/off", TOVEK_SHARED_SIGNIN="0") as app:
            seen = result_data(self.plat.wait_result("off", since=self.since, timeout=40))
            log = app.stderr
        self.assertEqual(seen, {"state": ok({"signed_in": False}), "mint": ok(False), "share": ok(False),
                                "forget": ok(False)})
        self.assertIsNotNone(stored())
        self.assertEqual(self.plat.requests(prefix=True, path="/api/", since=self.since), [])
        self.assertEqual(signin_lines(log), ["start: off"])
        self.assertEqual(os.listdir(self.dir), [])

    GUARDED = """
    attempts([
      ['state', 'tovek_signin_state', {}],
      ['mint', 'tovek_signin_mint', {access: 'page-access'}],
      ['share', 'tovek_signin_share', {ticket: 'page-ticket'}],
      ['forget_here', 'tovek_signin_forget_here', {}],
    ]).then(async function (out) {
      if (new URLSearchParams(location.search).get('forget')) out.forget = await attempt('tovek_signin_forget', {});
      post(NAME, out);
    });
    """

    def test_guard_refuses_other_pages_and_windows(self):
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        no = refused("no")
        # `main` on the second platform host: granted by the access table, refused by the guard.
        self.plat.page("/app/guard", fixture_page(PAGE_JS + self.GUARDED.replace("NAME", "'www'")),
                       host="www.tovek.io")
        for env in ({}, {"TOVEK_SHARED_SIGNIN": "0"}):
            with self.subTest(where="www", env=env):
                since = self.plat.mark()
                self.once("/app/to-www", "location.href = 'https://www.tovek.io/app/guard';")
                with self.shell("/app/to-www", **env):
                    seen = result_data(self.plat.wait_result("www", since=since, timeout=40))
                self.assertEqual(seen, {"state": no, "mint": no, "share": no, "forget_here": no})

        # A `private-*` window on the panel host: refused too, but tovek_signin_forget runs.
        since = self.plat.mark()
        self.plat.page("/app/private", fixture_page(PAGE_JS + self.GUARDED.replace("NAME", "'private'")),
                       prefix=True)
        self.once("/app/opener", """
        attempt('tovek_open_window', {url: 'https://app.tovek.io/app/private?forget=1', label: 'private-1'});
        """)
        with self.shell("/app/opener") as app:
            seen = result_data(self.plat.wait_result("private", since=since, timeout=40))
            self.plat.wait_result("landed", since=since, timeout=15)  # the main window's own watch
            log = app.stderr
        self.assertEqual(seen, {"state": no, "mint": no, "share": no, "forget_here": no, "forget": ok(False)})
        self.assertIsNotNone(self.stamp())
        self.assertEqual(signin_lines(log)[1:], ["forget: no record", WALL_TEXT])
        self.assertEqual(self.plat.requests(prefix=True, path="/api/sso/", since=self.since), [])


if __name__ == "__main__":
    unittest.main()
