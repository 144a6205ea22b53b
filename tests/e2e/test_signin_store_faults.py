"""The shared sign-in of the real binary while the Secret Service does not answer: the
window and its other page commands go on, every store call ends within its bound as a
failing store does, and the record in the keyring is as it was once the store answers."""

import os
import subprocess
import time
import unittest

from harness import ATTEMPT_JS, fixture_page, ok, result_data, shell_binary, start
from signin_store import SigninScenario, signin_lines, store_record, stored
from store_faults import FAULTS, keyring_killed

TOKEN = "kept-refresh-token-0123456789"
# Generous bounds that prove "does not hang": one store call gives up after 4 s.
STORE_CALL_LIMIT = 10.0
CHEAP_CALL_LIMIT_MS = 1500

FAULT_PAGE = fixture_page(ATTEMPT_JS + """
(async function () {
  var t0 = performance.now();
  var state = attempt('tovek_signin_state', {}).then(function (r) { r.ms = performance.now() - t0; return r; });
  var cheap = [];
  for (var i = 0; i < 6; i++) {
    var s = performance.now();
    var r = await attempt('plugin:app|name', {});
    cheap.push({ok: r.ok, ms: performance.now() - s});
    await new Promise(function (done) { setTimeout(done, 250); });
  }
  post('faults', {state: await state, cheap: cheap});
})();
""")


class StoreFaults(SigninScenario):
    def run_mode(self, mode, env):
        full = dict(os.environ, TOVEK_SIGNIN_DIR=self.dir, **env)
        full.pop("DISPLAY", None)
        started = time.monotonic()
        r = subprocess.run([shell_binary(), mode], env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        return r.returncode, r.stdout.decode(), r.stderr.decode(), time.monotonic() - started

    def check_modes(self, what, env):
        status, out, err, took = self.run_mode("--tovek-signin-state", env)
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out\n", ""), what)
        self.assertLess(took, STORE_CALL_LIMIT, what)
        status, out, err, took = self.run_mode("--tovek-signout", env)
        self.assertEqual((status, out, err), (2, "", "shared sign-in: sign-out failed (no-vault)\n"), what)
        self.assertLess(took, STORE_CALL_LIMIT, what)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")), what)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "signed-out-at")), what)

    def test_command_line_modes(self):
        for what, fault in FAULTS:
            with self.subTest(what):
                store_record(token=TOKEN)
                with fault() as env:
                    self.check_modes(what, env)
                self.assertEqual(stored()["refresh_token"], TOKEN)

    def test_startup_and_page_commands(self):
        self.plat.page("/app/faults", FAULT_PAGE)
        for what, fault in FAULTS:
            with self.subTest(what):
                store_record(token=TOKEN)
                since = self.plat.mark()
                with fault() as env:
                    with start([shell_binary(), "https://app.tovek.io/app/faults"],
                               extra_env={"TOVEK_SIGNIN_DIR": self.dir, **env}) as app:
                        app.window(timeout=STORE_CALL_LIMIT)
                        shown = time.time() - app.started
                        seen = result_data(self.plat.wait_result("faults", since=since, timeout=30))
                        log = app.stderr
                self.assertLess(shown, STORE_CALL_LIMIT, what)
                self.assertEqual(signin_lines(log), ["start: own sign-in (no-vault)"], what)
                state = seen["state"]
                self.assertEqual({k: v for k, v in state.items() if k != "ms"}, ok({"signed_in": False}), what)
                self.assertLess(state["ms"], STORE_CALL_LIMIT * 1000, what)
                # Other calls are answered while the store read waits.
                self.assertTrue(all(c["ok"] for c in seen["cheap"]), seen)
                self.assertLess(max(c["ms"] for c in seen["cheap"]), CHEAP_CALL_LIMIT_MS, seen)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")), what)
                self.assertEqual(stored()["refresh_token"], TOKEN, what)

    def test_z_daemon_killed(self):
        # Last: the keyring does not come back for the scenarios after it.
        store_record(token=TOKEN)
        with keyring_killed() as env:
            self.check_modes("daemon killed", env)


if __name__ == "__main__":
    unittest.main()
