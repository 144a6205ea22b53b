"""The start-up sign-in of the real binary: with a shared record the platform
accepts, the main window opens on the ticket hand-off address (its page globals
still carry the start address); every other outcome is logged and the main window
opens on the start address. secret-tool plays the platform's other desktop shells."""

import os
import time
import unittest
import urllib.parse

from harness import PANEL_ADDRESS, fixture_page, result_data, shell_binary, start
from signin_store import HeldLock, SigninScenario, clear_store, signin_lines, store_record, stored

OLD = "old-refresh-token-0123456789"
NEW = "new-refresh-token-9876543210"
ACCESS = "fresh-access-token-42"
TICKET = "hand-off-ticket-0123456789/+="
PANEL_PATH = "/app/automation?standalone=1&sv=1.0.0.6"


HANDOFF_PAGE = fixture_page("post('handoff', {href: location.href, panel_url: window.__TV_PANEL_URL});")


class StartupSignin(SigninScenario):
    def setUp(self):
        super().setUp()
        self.plat.page("/api/sso/session", HANDOFF_PAGE)

    def shell(self, *args, **env):
        return start([shell_binary(), *args], extra_env={"TOVEK_SIGNIN_DIR": self.dir, **env})

    def test_shared_session_hands_a_ticket_over(self):
        store_record("u-1", OLD)
        self.plat.json_reply("/api/auth/refresh", {"token": ACCESS, "refreshToken": NEW, "user": {"id": "u-1"}})
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        with self.shell() as app:
            seen = result_data(self.plat.wait_result("handoff", since=self.since, timeout=40))
            log = app.stderr
        next_path = urllib.parse.quote(PANEL_PATH, safe="")
        self.assertEqual(seen["href"], "https://app.tovek.io/api/sso/session?ticket="
                         + urllib.parse.quote(TICKET, safe="") + "&next=" + next_path)
        self.assertEqual(seen["panel_url"], PANEL_ADDRESS)
        self.assertEqual(signin_lines(log), ["start: shared session → ticket hand-off"])
        for secret in (OLD, NEW, ACCESS, TICKET, urllib.parse.quote(TICKET, safe="")):
            self.assertNotIn(secret, log)

        (refresh,) = self.plat.requests(path="/api/auth/refresh", since=self.since)
        self.assertEqual(refresh["body"], b'{"refreshToken":"' + OLD.encode() + b'"}')
        self.assertEqual(refresh["headers"]["user-agent"], "TovekDesktop-Signin/0.1.0")
        (ticket,) = self.plat.requests(path="/api/sso/ticket", since=self.since)
        self.assertEqual(ticket["headers"]["authorization"], "Bearer " + ACCESS)
        self.assertEqual(ticket["body"], b'{"panel":"wevo-desktop"}')
        record = stored()
        self.assertEqual((record["v"], record["user_id"], record["refresh_token"]), (1, "u-1", NEW))
        self.assertGreater(record["updated_at"], 1)
        self.assertEqual(sorted(os.listdir(self.dir)), [])  # the lock is gone again

    def test_other_start_address_keeps_its_path_as_next(self):
        store_record(token=OLD)
        self.plat.json_reply("/api/auth/refresh", {"token": ACCESS, "refreshToken": NEW})
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        with self.shell("https://app.tovek.io/app/other?x=1#frag"):
            seen = result_data(self.plat.wait_result("handoff", since=self.since, timeout=40))
        self.assertTrue(seen["href"].endswith("&next=%2Fapp%2Fother%3Fx%3D1%23frag"), seen["href"])
        self.assertEqual(seen["panel_url"], "https://app.tovek.io/app/other?x=1#frag")

    def test_fallbacks_open_the_start_address(self):
        ok_refresh = {"token": ACCESS, "refreshToken": NEW}
        cases = [
            # what, record?, refresh reply (status, body), ticket reply, env, word, record left
            ("no record", False, None, None, {}, "no-record", None),
            ("refresh refused", True, (401, {}), None, {}, "refused", None),
            ("refresh fails", True, (500, {}), None, {}, "offline", OLD),
            ("refresh without refreshToken", True, (200, {"token": ACCESS}), None, {}, "offline", OLD),
            ("refreshed token too short", True, (200, {"token": ACCESS, "refreshToken": "0123456789"}), None, {},
             "no-vault", OLD),
            ("ticket refused", True, (200, ok_refresh), (403, {}), {}, "refused", None),
            ("ticket fails", True, (200, ok_refresh), (502, {}), {}, "offline", NEW),
            ("no secret service", False, None, None, {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"},
             "no-vault", None),
        ]
        for what, record, refresh, ticket, env, word, left in cases:
            with self.subTest(what):
                clear_store()
                if record:
                    store_record(token=OLD)
                self.plat.clear()
                self.plat.page("/api/sso/session", HANDOFF_PAGE)
                if refresh:
                    self.plat.json_reply("/api/auth/refresh", refresh[1], status=refresh[0])
                if ticket:
                    self.plat.json_reply("/api/sso/ticket", ticket[1], status=ticket[0])
                since = self.plat.mark()
                with self.shell(**env) as app:
                    loaded = self.plat.wait_result("panel-loaded", since=since, timeout=40)
                    self.assertEqual(loaded["data"]["href"], PANEL_ADDRESS)
                    self.assertEqual(loaded["data"]["__TV_PANEL_URL"], PANEL_ADDRESS)
                    self.assertEqual(signin_lines(app.stderr), [f"start: own sign-in ({word})"])
                self.assertEqual(self.plat.results("handoff", since=since), [])
                self.assertEqual(len(self.plat.requests(path="/api/auth/refresh", since=since)),
                                 1 if refresh else 0)
                if left is None:
                    self.assertIsNone(stored())
                else:
                    self.assertEqual(stored()["refresh_token"], left)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))

    def test_busy_lock_falls_back_after_about_three_seconds(self):
        store_record(token=OLD)
        self.plat.json_reply("/api/auth/refresh", {"token": ACCESS, "refreshToken": NEW})
        with HeldLock(self.dir):
            with self.shell() as app:
                app.wait_output(r"start: own sign-in \(busy\)", timeout=30)
                loaded = self.plat.wait_result("panel-loaded", since=self.since, timeout=40)
                waited = loaded["time"] - app.started
        self.assertEqual(loaded["data"]["href"], PANEL_ADDRESS)
        self.assertGreater(waited, 2.9)
        self.assertEqual(self.plat.requests(path="/api/auth/refresh", since=self.since), [])
        self.assertEqual(stored()["refresh_token"], OLD)

    def test_switch_off_logs_one_line_and_starts_no_watch(self):
        store_record(token=OLD)
        self.plat.json_reply("/api/auth/refresh", {"token": ACCESS, "refreshToken": NEW})
        self.plat.json_reply("/api/sso/ticket", {"ticket": TICKET})
        signin_dir = os.path.join(self.dir, "off")
        with self.shell(TOVEK_SIGNIN_DIR=signin_dir, TOVEK_SHARED_SIGNIN=" 0 ") as app:
            self.plat.wait_result("panel-loaded", since=self.since, timeout=40)
            self.assertFalse(os.path.exists(signin_dir))
            # A sign-out elsewhere: with the switch off nothing follows it.
            os.makedirs(signin_dir)
            with open(os.path.join(signin_dir, "signed-out-at"), "w") as f:
                f.write(f"{int(time.time() * 1000) + 5000}\n")
            since = self.plat.mark()
            app.window().wait_for(lambda w: w.maximized, what="the main window")
            time.sleep(3.5)
            log = app.stderr
        self.assertEqual(signin_lines(log), ["start: off"])
        self.assertEqual(self.plat.results("panel-loaded", since=since), [])
        self.assertEqual(self.plat.requests(prefix=True, path="/api/", since=self.since), [])
        self.assertEqual(stored()["refresh_token"], OLD)


if __name__ == "__main__":
    unittest.main()
