"""The sign-out watch between real shell processes: a sign-out everywhere made by
one shell (a page command, or the command-line mode) sends every other running
shell's main window back to its start address with its browsing data cleared,
at the latest 1.5 s later, and at once when the window gains the focus."""

import ctypes
import json
import os
import select
import struct
import subprocess
import tempfile
import time
import unittest

from harness import Platform, fixture_page, result_data, shell_binary, start, wait_until

WALL = "[tovek-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
LANDING = fixture_page("post('landed', {href: location.href, cookie: document.cookie});")
IN_CLOSE_NOWRITE = 0x10


def default_signin_dir():
    """The directory every shell of this user finds without TOVEK_SIGNIN_DIR."""
    h = 0xCBF29CE484222325
    for b in os.environ["HOME"].encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], f"tovek-signin-{h & 0xFFFFFFFF:08x}")


def write_stamp(directory, stamp):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "signed-out-at"), "w") as f:
        f.write(f"{stamp}\n")


def now_ms():
    return int(time.time() * 1000)


def activate(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id)], check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class StampReads:
    """Reports each time some process has read the sign-out stamp: closed it after reading
    (inotify on its directory). A stamp written after that is seen only by the next check."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, directory.encode(), IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def close(self):
        os.close(self.fd)

    def drain(self):
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass

    def next_read(self, timeout):
        """Waits for the next finished read of signed-out-at; its time.monotonic()."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("nobody read the sign-out stamp")
            seen = time.monotonic()
            data = os.read(self.fd, 65536)
            while data:
                _, mask, _, length = struct.unpack_from("iIII", data)
                name = data[16:16 + length].rstrip(b"\0")
                data = data[16 + length:]
                if mask & IN_CLOSE_NOWRITE and name == b"signed-out-at":
                    return seen


class SignedOutWatch(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.plat.clear()
        self.since = self.plat.mark()

    def once(self, path, script):
        """The script page on the first load; later loads land on LANDING."""
        self.plat.page(path, LANDING)
        self.plat.page(path, fixture_page(script), times=1)

    def loads(self, path, since):
        return self.plat.requests(path=path, method="GET", since=since)

    def test_sign_out_in_one_shell_resets_the_others(self):
        self.once("/app/b", """
        document.cookie = 'b=1; path=/; max-age=3600';
        post('b-start', {});
        setTimeout(function () { location.href = '/app/b-away'; }, 200);
        """)
        self.plat.page("/app/b-away", fixture_page("post('b-away', {cookie: document.cookie});"))
        self.once("/app/a", """
        window.__TOVEK_SHELL__.core.invoke('tovek_signin_forget', {}).then(
          function (v) { post('a-forgot', {value: v}); }, function (e) { post('a-forgot', {error: e}); });
        """)
        with start([shell_binary(), "https://app.tovek.io/app/b"]) as b:
            self.assertEqual(result_data(self.plat.wait_result("b-away", since=self.since, timeout=40)),
                             {"cookie": "b=1"})
            with start([shell_binary(), "https://app.tovek.io/app/a"]) as a:
                forgot = self.plat.wait_result("a-forgot", since=self.since, timeout=40)
                self.assertEqual(result_data(forgot), {"value": False})
                landed = [result_data(r) for r in wait_until(
                    lambda: len(self.plat.results("landed", since=self.since)) >= 2
                    and self.plat.results("landed", since=self.since), 10, "both main windows reset")]
                a_log = a.stderr
            self.assertEqual(sorted(landed, key=lambda r: r["href"]),
                             [{"href": "https://app.tovek.io/app/a", "cookie": ""},
                              {"href": "https://app.tovek.io/app/b", "cookie": ""}])
            b_loads = self.loads("/app/b", self.since)
            self.assertEqual(len(b_loads), 2)
            self.assertNotIn("cookie", b_loads[1]["headers"])
            self.assertLess(b_loads[1]["time"] - forgot["time"], 4.0)  # one period of 1.5 s, with slack

            # The command-line sign-out of yet another process reaches the running shell too.
            since = self.plat.mark()
            r = subprocess.run([shell_binary(), "--tovek-signout"], stdout=subprocess.PIPE, timeout=30)
            self.assertEqual(r.stdout, b"shared sign-in: signed out (no record)\n")
            wait_until(lambda: self.loads("/app/b", since), 10, "the main window reset again")
            time.sleep(2)
            b_log = b.stderr
        # Both shells found the one sign-in directory on their own.
        self.assertTrue(os.path.exists(os.path.join(default_signin_dir(), "signed-out-at")))
        self.assertEqual(b_log.count(WALL), 2)
        self.assertEqual(len(self.loads("/app/b", since)), 1)
        self.assertEqual(a_log.count(WALL), 1)  # tovek_signin_forget is followed by its own watch

    def test_reset_loads_a_new_document_when_only_the_fragment_differs(self):
        signin_dir = tempfile.mkdtemp(prefix="signin-")
        start_address = "https://app.tovek.io/app/h#/dash"
        # A hash-routed page: it moves itself to another route, and keeps its state in memory.
        self.once("/app/h", """
        document.cookie = 'h=1; path=/; max-age=3600';
        location.hash = '#/other';
        post('h-moved', {href: location.href});
        """)
        with start([shell_binary(), start_address], extra_env={"TOVEK_SIGNIN_DIR": signin_dir}) as app:
            moved = result_data(self.plat.wait_result("h-moved", since=self.since, timeout=40))
            self.assertEqual(moved, {"href": "https://app.tovek.io/app/h#/other"})
            for newer, what in enumerate(("the page moved to another fragment", "the page on the start address")):
                with self.subTest(what):
                    since = self.plat.mark()
                    write_stamp(signin_dir, now_ms() + newer)
                    landed = result_data(self.plat.wait_result("landed", since=since, timeout=10))
                    self.assertEqual(landed, {"href": start_address, "cookie": ""})
                    time.sleep(2)  # a second load would come within this
                    (load,) = self.loads("/app/h", since)
                    self.assertNotIn("cookie", load["headers"])
            log = app.stderr
        self.assertEqual(log.count(WALL), 2)

    def test_focus_gain_checks_at_once(self):
        signin_dir = tempfile.mkdtemp(prefix="signin-")
        write_stamp(signin_dir, now_ms())
        self.plat.page("/app/b", LANDING)
        self.plat.page("/app/c", LANDING)
        reads = StampReads(signin_dir)
        self.addCleanup(reads.close)
        with start([shell_binary(), "https://app.tovek.io/app/b"], extra_env={"TOVEK_SIGNIN_DIR": signin_dir}) as b, \
                start([shell_binary(), "https://app.tovek.io/app/c"], extra_env={"TOVEK_SHARED_SIGNIN": "0"}) as c:
            b_window, c_window = b.window(timeout=30), c.window(timeout=30)
            wait_until(lambda: len(self.plat.results("landed", since=self.since)) >= 2, 40, "both pages")

            def next_watcher_read():
                # Let the focus change of the step before settle (its own check included), so the
                # next read is one of the watcher thread's.
                time.sleep(0.5)
                reads.drain()
                return reads.next_read(5)

            def reaction_after(stamp_read, act):
                """Writes a newer stamp right after a check of the watcher thread, then `act`; how
                long after that check the main window followed the sign-out."""
                count = b.stderr.count(WALL)
                write_stamp(signin_dir, now_ms() + 1)
                act()
                wait_until(lambda: b.stderr.count(WALL) > count, 10, "the sign-out followed")
                return time.monotonic() - stamp_read

            # Focus lost: no check; the watcher thread follows one period after its last check.
            activate(b_window)
            late = reaction_after(next_watcher_read(), lambda: activate(c_window))
            self.assertGreater(late, 1.0)

            # Focus gained: checked at once, well before the watcher thread's next check.
            quick = []
            for _ in range(3):
                activate(c_window)
                quick.append(reaction_after(next_watcher_read(), lambda: activate(b_window)))
                if quick[-1] < 1.2:
                    break
            self.assertLess(min(quick), 1.2, quick)
            self.assertNotIn("[tovek-signin] signed", c.stderr)


if __name__ == "__main__":
    unittest.main()
