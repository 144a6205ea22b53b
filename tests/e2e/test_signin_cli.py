"""The command-line sign-in modes of the real binary: their one line, their exit
status, and what they do to the shared record in the keyring (secret-tool plays
the platform's other desktop shells), to the sign-in directory and on the wire."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import shell_binary
from signin_store import (HeldLock, SigninScenario, clear_store, item_count, store_bytes, store_record,
                           store_text, stored_text)

TOKEN = "cli-refresh-token-0123456789"


class CommandLineModes(SigninScenario):
    clear_platform = False

    def run_shell(self, *args, env=None):
        full = dict(os.environ, TOVEK_SIGNIN_DIR=self.dir)
        # No display: a mode never opens a window.
        full.pop("DISPLAY", None)
        full.update(env or {})
        started = time.monotonic()
        r = subprocess.run([shell_binary(), *args], env=full, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30)
        return r.returncode, r.stdout.decode(), r.stderr.decode(), time.monotonic() - started

    def stamp(self):
        try:
            with open(os.path.join(self.dir, "signed-out-at")) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def logouts(self):
        return self.plat.requests(path="/api/auth/logout", since=self.since)

    def test_state_mode(self):
        cases = [
            ("no record", None, "signed out"),
            ("a record", "record", "signed in"),
            ("version 2", json.dumps({"v": 2, "user_id": "u", "refresh_token": TOKEN}), "signed out"),
            ("not JSON", "refresh me", "signed out"),
            ("token with a blank", json.dumps({"v": 1, "user_id": "u", "refresh_token": "a b" * 8}), "signed out"),
        ]
        for what, stored, word in cases:
            with self.subTest(what):
                clear_store()
                if stored == "record":
                    store_record(token=TOKEN)
                elif stored:
                    store_text(stored)
                for env in ({}, {"TOVEK_SHARED_SIGNIN": "0"}):
                    status, out, err, _ = self.run_shell("--tovek-signin-state", env=env)
                    self.assertEqual((status, out, err), (0, f"shared sign-in: {word}\n", ""))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))
        self.assertIsNone(self.stamp())
        self.assertEqual(self.plat.requests(prefix=True, path="/api/", since=self.since), [])

    def test_sign_out_mode_with_a_record(self):
        store_record(token=TOKEN)
        self.plat.json_reply("/api/auth/logout", {"error": "down"}, status=500)
        before = int(time.time() * 1000)
        status, out, err, _ = self.run_shell("--tovek-signout", "https://app.tovek.io/app/ignored")
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out (record removed)\n", ""))
        self.assertIsNone(stored_text())
        (logout,) = self.logouts()
        self.assertEqual(logout["method"], "POST")
        self.assertEqual(logout["body"], b'{"everywhere":true,"refreshToken":"' + TOKEN.encode() + b'"}')
        self.assertEqual(logout["headers"]["content-type"], "application/json")
        self.assertNotIn("authorization", logout["headers"])
        stamp = self.stamp()
        self.assertRegex(stamp, r"^\d+\n$")
        self.assertGreaterEqual(int(stamp), before)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))

        # Again: nothing to remove, no request, a newer stamp.
        status, out, err, _ = self.run_shell("--tovek-signout", env={"TOVEK_SHARED_SIGNIN": "0"})
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out (no record)\n", ""))
        self.assertEqual(len(self.logouts()), 1)
        self.assertGreater(int(self.stamp()), int(stamp))

    def test_state_query_wins_over_sign_out(self):
        store_record(token=TOKEN)
        for args in (["--tovek-signout", "--tovek-signin-state"], ["--tovek-signin-state", "--tovek-signout"]):
            with self.subTest(args=args):
                status, out, err, _ = self.run_shell(*args)
                self.assertEqual((status, out, err), (0, "shared sign-in: signed in\n", ""))
        self.assertIsNotNone(stored_text())
        self.assertEqual(self.logouts(), [])

    def test_sign_out_fails_while_another_shell_holds_the_lock(self):
        store_record(token=TOKEN)
        with HeldLock(self.dir):
            status, out, err, took = self.run_shell("--tovek-signout")
        self.assertEqual((status, out, err), (2, "", "shared sign-in: sign-out failed (busy)\n"))
        self.assertGreater(took, 2.9)
        self.assertIsNotNone(stored_text())
        self.assertIsNone(self.stamp())
        self.assertEqual(self.logouts(), [])

    def test_sign_out_removes_an_item_that_is_not_text(self):
        # A faulty peer wrote bytes that are not UTF-8: no record, but no lasting block either.
        store_bytes(b'\xff\xfe{"v":1,"user_id":"u","refresh_token":"' + TOKEN.encode() + b'"}\x80')
        self.assertEqual(item_count(), 1)
        self.assertEqual(self.run_shell("--tovek-signin-state")[:3], (0, "shared sign-in: signed out\n", ""))
        status, out, err, _ = self.run_shell("--tovek-signout")
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out (no record)\n", ""))
        self.assertEqual(item_count(), 0)
        self.assertRegex(self.stamp(), r"^\d+\n$")
        self.assertEqual(self.logouts(), [])
        self.assertEqual(self.run_shell("--tovek-signin-state")[:3], (0, "shared sign-in: signed out\n", ""))

    def test_sign_out_with_odd_things_at_the_stamp(self):
        # The stamp never goes through what stands at its name to another of the user's files.
        victim = os.path.join(tempfile.mkdtemp(prefix="victim-"), "notes")
        for kind in ("symbolic link", "hard link", "FIFO", "directory"):
            with self.subTest(kind):
                with open(victim, "w") as f:
                    f.write("precious\n")
                shutil.rmtree(self.dir, ignore_errors=True)
                os.makedirs(self.dir)
                at = os.path.join(self.dir, "signed-out-at")
                if kind == "symbolic link":
                    os.symlink(victim, at)
                elif kind == "hard link":
                    os.link(victim, at)
                elif kind == "FIFO":
                    os.mkfifo(at)
                else:
                    os.mkdir(at)
                store_record(token=TOKEN)
                status, out, err, _ = self.run_shell("--tovek-signout")
                # What it says is so: the record is gone; a stamp that cannot be written is said.
                if kind == "directory":
                    self.assertEqual((status, out, err), (
                        2, "", "shared sign-in: signed out here, but the other shells could not be told "
                        f"(cannot replace {at}: Is a directory)\n"))
                else:
                    self.assertEqual((status, out, err), (0, "shared sign-in: signed out (record removed)\n", ""))
                self.assertIsNone(stored_text())
                with open(victim) as f:
                    self.assertEqual(f.read(), "precious\n")
                self.assertEqual(os.stat(victim).st_nlink, 1)
                if kind == "directory":
                    self.assertTrue(os.path.isdir(at))  # left alone; no stamp
                else:
                    # A stamp file of its own, which every peer reading the name sees.
                    self.assertFalse(os.path.islink(at))
                    self.assertEqual(os.lstat(at).st_nlink, 1)
                    self.assertRegex(self.stamp(), r"^\d+\n$")
                self.assertEqual(sorted(os.listdir(self.dir)), ["signed-out-at"])

    def test_no_secret_service(self):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        status, out, err, _ = self.run_shell("--tovek-signin-state", env=no_bus)
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out\n", ""))
        status, out, err, _ = self.run_shell("--tovek-signout", env=no_bus)
        self.assertEqual((status, out, err), (2, "", "shared sign-in: sign-out failed (no-vault)\n"))
        self.assertIsNone(self.stamp())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))


if __name__ == "__main__":
    unittest.main()
