"""Every way the real shell ends while a sign-in job holds device.lock: the exit signals,
the session bus going away, the main window closed (by its close button and by the page)
and the exit after an installer starts. The job gets its chance to finish, no lock is left
behind, no child process lingers, and a sign-out everywhere that reached the platform has
deleted the record and written the stamp. Also a holder whose work outlasts the stale age,
and a sign-out whose stamp cannot be written (a full disk) or whose directory is unusable."""

import base64
import contextlib
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (ATTEMPT_JS, fixture_page, ok, processes_named, refused, result_data, shell_binary, start,
                     wait_until)
from signin_store import SigninScenario, signin_lines, store_record, stored

TOKEN = "exit-refresh-token-0123456789"
MINTED = "minted-refresh-token-0123456789"
TICKET = "platform-ticket-0123456789"
# The logout reply comes this late, so the forget job holds the lock meanwhile.
LOGOUT_DELAY = 2.5

FORGET_JS = ATTEMPT_JS + """
function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
attempt('tovek_signin_forget', {}).then(function (r) { post('forgot', r); });
"""

# Installs a small installer once the forget job is under way; the shell then ends.
INSTALL_JS = FORGET_JS + """
(async function () {
  var script = btoa('#!/bin/sh\\nexit 0\\n');
  await attempt('tovek_update_begin', {filename: 'Tovek.AppImage', total: atob(script).length});
  await attempt('tovek_update_chunk', {data: script});
  await pause(300);
  post('installing', await attempt('tovek_update_install', {}));
})();
"""

CLOSE_JS = FORGET_JS + """
pause(300).then(function () { attempt('tovek_window_ctl', {op: 'close'}); });
"""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class SigninExits(SigninScenario):
    def shell(self, path, **env):
        return start([shell_binary(), "https://app.tovek.io" + path],
                     extra_env={"TOVEK_SIGNIN_DIR": self.dir, "TMPDIR": self.tmp, **env})

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="exits-", dir=os.environ["SANDBOX_DIR"])
        self.lock = os.path.join(self.dir, "device.lock")
        self.stamp = os.path.join(self.dir, "signed-out-at")

    def sign_out_under_way(self, ending, script=FORGET_JS):
        """Starts a sign-out everywhere from the page, lets `ending(app)` end the shell while the
        job waits for the platform's logout reply, and checks what the exit left."""
        store_record(token=TOKEN)
        path = "/app/exit-" + str(self.plat.mark())
        self.plat.page(path, fixture_page(script))
        self.plat.json_reply("/api/auth/logout", {}, delay=LOGOUT_DELAY)
        since = self.plat.mark()
        with self.shell(path) as app:
            self.plat.wait_request(path="/api/auth/logout", since=since, timeout=30)
            self.assertTrue(os.path.exists(self.lock))
            children = app.descendants()
            ending(app)
            status = app.wait(timeout=20)
            log = app.stderr
        self.assertFalse(os.path.exists(self.lock), log)
        self.assertIsNone(stored(), log)
        with open(self.stamp) as f:
            self.assertRegex(f.read(), r"^\d+\n$")
        self.assertIn("forget: record removed", signin_lines(log))
        wait_until(lambda: not any(alive(p) for p in children), 10, "the shell's child processes to end")
        return status

    def test_exit_signals(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                status = self.sign_out_under_way(lambda app: os.kill(app.pid, sig))
                self.assertEqual(status, -sig)

    def test_main_window_closed(self):
        def close_button(app):
            window = app.window()
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id), "key", "alt+F4"], check=True)
        with self.subTest("close button"):
            self.assertEqual(self.sign_out_under_way(close_button), 0)
        with self.subTest("the page's close"):
            self.assertEqual(self.sign_out_under_way(lambda app: None, CLOSE_JS), 0)

    def test_exit_after_an_installer_starts(self):
        self.assertEqual(self.sign_out_under_way(lambda app: None, INSTALL_JS), 0)

    def test_a_long_holder_keeps_its_lock(self):
        # The mint job's two platform calls each take 13 s (a late head, a late body), so it holds
        # the lock well past the 20 s stale age; a sign-out started at 21 s finds the lock fresh.
        self.plat.route("/api/sso/ticket", method="POST", delay=6.5, stall=6.5,
                        headers={"Content-Type": "application/json"}, body=json.dumps({"ticket": TICKET}))
        self.plat.route("/api/sso/client-session", method="POST", delay=6.5, stall=6.5,
                        headers={"Content-Type": "application/json"},
                        body=json.dumps({"user": {"id": "u-9"}, "token": "a", "refreshToken": MINTED}))
        path = "/app/long-holder"
        self.plat.page(path, fixture_page(ATTEMPT_JS + """
        attempt('tovek_signin_mint', {access: 'page-access'}).then(function (r) { post('minted', r); });
        """))
        since = self.plat.mark()
        with self.shell(path) as app:
            self.plat.wait_request(path="/api/sso/ticket", since=since, timeout=30)
            taken = time.monotonic()
            time.sleep(21)
            env = dict(os.environ, TOVEK_SIGNIN_DIR=self.dir)
            racer = subprocess.run([shell_binary(), "--tovek-signout"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=30)
            raced = time.monotonic() - taken
            minted = result_data(self.plat.wait_result("minted", since=since, timeout=30))
            log = app.stderr
        self.assertLess(raced, 26)  # it ended while the holder still held the lock
        self.assertEqual((racer.returncode, racer.stderr), (2, b"shared sign-in: sign-out failed (busy)\n"))
        self.assertEqual(minted, ok(True))
        self.assertIn("mint: shared record written", signin_lines(log))
        self.assertEqual(stored()["refresh_token"], MINTED)
        self.assertEqual(self.plat.requests(path="/api/auth/logout", since=since), [])
        self.assertFalse(os.path.exists(self.lock))

    def test_full_disk(self):
        full = os.path.join(self.tmp, "full")
        os.makedirs(full)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "signin-full", full], check=True)
        self.addCleanup(subprocess.run, ["umount", full])
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(full, "fill"), "bs=4k"],
                       stderr=subprocess.DEVNULL)
        stamp = os.path.join(full, "signed-out-at")
        line = ("shared sign-in: signed out here, but the other shells could not be told "
                f"(cannot write {stamp}: No space left on device)\n")
        store_record(token=TOKEN)
        env = dict(os.environ, TOVEK_SIGNIN_DIR=full)
        r = subprocess.run([shell_binary(), "--tovek-signout"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((r.returncode, r.stdout.decode(), r.stderr.decode()), (2, "", line))
        self.assertIsNone(stored())
        self.assertEqual(sorted(os.listdir(full)), ["fill"])

        # The page's sign-out answers as its other failures, with one log line for the cause.
        store_record(token=TOKEN)
        self.plat.json_reply("/api/auth/logout", {})
        self.plat.page("/app/full-disk", fixture_page(FORGET_JS))
        since = self.plat.mark()
        with start([shell_binary(), "https://app.tovek.io/app/full-disk"], extra_env={"TOVEK_SIGNIN_DIR": full}) as app:
            forgot = result_data(self.plat.wait_result("forgot", since=since, timeout=30))
            log = app.stderr
        self.assertEqual(forgot, refused("no-stamp"))
        self.assertIsNone(stored())
        self.assertIn(f"forget: no-stamp (cannot write {stamp}: No space left on device)", signin_lines(log))

    def test_unusable_directory_is_named(self):
        not_a_dir = os.path.join(self.tmp, "a-file")
        with open(not_a_dir, "w") as f:
            f.write("x")
        read_only = os.path.join(self.tmp, "read-only")
        os.makedirs(read_only)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=16k", "signin-ro", read_only], check=True)
        self.addCleanup(subprocess.run, ["umount", read_only])
        for what, d, error in [("a file", not_a_dir, "Not a directory"),
                               ("below a file", os.path.join(not_a_dir, "sub"), "Not a directory"),
                               ("read-only", read_only, "Read-only file system")]:
            with self.subTest(what):
                env = dict(os.environ, TOVEK_SIGNIN_DIR=d)
                r = subprocess.run([shell_binary(), "--tovek-signout"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=30)
                self.assertEqual((r.returncode, r.stdout), (2, b""))
                self.assertEqual(r.stderr.decode().splitlines(), [
                    f"[tovek-signin] sign-in directory {d} is unusable: {error}",
                    "shared sign-in: sign-out failed (busy)"])

    def test_z_session_bus_killed(self):
        # Last: the keyring goes with its bus. The mint job holds the lock while the ticket call
        # waits; the shell ends as the bus goes, of SIGTERM, and leaves no lock.
        self.plat.route("/api/sso/ticket", method="POST", delay=2.0,
                        headers={"Content-Type": "application/json"}, body=json.dumps({"ticket": TICKET}))
        self.plat.json_reply("/api/sso/client-session", {"user": {"id": "u-9"}, "token": "a", "refreshToken": MINTED})
        self.plat.page("/app/bus", fixture_page(ATTEMPT_JS + "attempt('tovek_signin_mint', {access: 'x'});"))
        since = self.plat.mark()
        with self.shell("/app/bus") as app:
            self.plat.wait_request(path="/api/sso/ticket", since=since, timeout=30)
            self.assertTrue(os.path.exists(self.lock))
            children = app.descendants()
            for pid in processes_named("dbus-daemon"):
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            status = app.wait(timeout=20)
        self.assertEqual(status, -signal.SIGTERM)
        self.assertFalse(os.path.exists(self.lock))
        wait_until(lambda: not any(alive(p) for p in children), 10, "the shell's child processes to end")


if __name__ == "__main__":
    unittest.main()
