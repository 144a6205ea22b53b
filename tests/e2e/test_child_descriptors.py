"""Programs the shell starts get only standard input, output and error: none of the shell's
own descriptors. Stand-ins list what they hold; a new instance (the real shell) is compared
with its parent descriptor by descriptor."""

import base64
import ctypes
import json
import os
import shutil
import stat
import tempfile
import unittest

from harness import ATTEMPT_JS, Platform, fixture_page, ok, result_data, shell_binary, start, wait_until

STREAMS = [0, 1, 2]


def lister(out):
    """A program that appends its arguments and the descriptors it holds, one JSON line."""
    return ("#!/usr/bin/python3\nimport json, os, sys\nheld = []\n"
            "for fd in os.listdir('/proc/self/fd'):\n"
            "    try:\n        os.readlink('/proc/self/fd/' + fd)\n        held.append(int(fd))\n"
            "    except OSError:\n        pass  # the listing's own, closed by now\n"
            f"open({out!r}, 'a').write(json.dumps({{'argv': sys.argv[1:], 'fds': sorted(held)}}) + '\\n')\n")


def records(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


_libc = ctypes.CDLL(None, use_errno=True)
KCMP_FILE, SYS_KCMP = 0, 312  # x86-64


def shares_open_file(pid_a, fd_a, pid_b, fd_b):
    return _libc.syscall(SYS_KCMP, pid_a, pid_b, KCMP_FILE, fd_a, fd_b) == 0


def open_fds(pid):
    return sorted(int(fd) for fd in os.listdir(f"/proc/{pid}/fd"))


class ChildDescriptors(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()
        self.tmp = tempfile.mkdtemp(prefix="children-", dir=os.environ["SANDBOX_DIR"])
        self.out = os.path.join(self.tmp, "held")

    def run_page(self, path, script, result, env=None):
        self.plat.page(path, fixture_page(ATTEMPT_JS + script), prefix=True)
        return start([shell_binary(), f"https://app.tovek.io{path}"], extra_env=env)

    def test_speech_and_installer_children_hold_only_their_streams(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        spd = os.path.join(bin_dir, "spd-say")
        with open(spd, "w") as f:
            f.write(lister(self.out))
        os.chmod(spd, stat.S_IRWXU)
        installer = lister(self.out).encode()
        env = {"PATH": bin_dir + ":" + os.environ["PATH"], "TMPDIR": self.tmp}
        with self.run_page("/app/children", """
        attempts([
          ['speak', 'tts_speak', {text: 'hello'}],
          ['begin', 'tovek_update_begin', {filename: 'Tovek.AppImage', total: %d}],
          ['chunk', 'tovek_update_chunk', {data: %s}],
        ]).then(function (out) {
          post('children', out);
          setTimeout(function () { attempt('tovek_update_install', {}); }, 500);
        });
        """ % (len(installer), json.dumps(base64.b64encode(installer).decode())), "children", env) as app:
            seen = result_data(self.plat.wait_result("children", since=self.since, timeout=40))
            wait_until(lambda: len(records(self.out)) >= 3, 20, "the cancel run, the speech run and the installer")
            app.wait(timeout=20)
        self.assertEqual(seen["speak"], ok(None))
        held = {" ".join(r["argv"]) or "installer": r["fds"] for r in records(self.out)}
        self.assertEqual(held, {"-C": STREAMS, "-r 0 -- hello": STREAMS, "installer": STREAMS})

    def test_started_programs_get_default_signal_dispositions_and_no_blocked_signal(self):
        # The shell ignores SIGPIPE; every program it starts must begin as from a terminal. A
        # program that reports its own signal state stands in for `which`, `spd-say` and the
        # installer (an ELF file, as an AppImage is).
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        reporter = os.environ["SIGNAL_STATE"]
        for name in ("which", "spd-say"):
            shutil.copy(reporter, os.path.join(bin_dir, name))
        with open(reporter, "rb") as f:
            installer = f.read()
        pieces = [base64.b64encode(installer[i:i + 65536]).decode() for i in range(0, len(installer), 65536)]
        env = {"PATH": bin_dir + ":" + os.environ["PATH"], "TMPDIR": self.tmp, "SIGNAL_STATE_OUT": self.out}
        with self.run_page("/app/signals", """
        (async function () {
          var out = {};
          out.speak = await attempt('tts_speak', {text: 'hello'});
          out.begin = await attempt('tovek_update_begin', {filename: 'Tovek.AppImage', total: %d});
          var pieces = %s;
          for (var i = 0; i < pieces.length; i++) await attempt('tovek_update_chunk', {data: pieces[i]});
          post('signals', out);
          attempt('tovek_update_install', {});
        })();
        """ % (len(installer), json.dumps(pieces)), "signals", env) as app:
            seen = result_data(self.plat.wait_result("signals", since=self.since, timeout=40))

            def lines():
                try:
                    with open(self.out) as f:
                        return f.read().splitlines()
                except FileNotFoundError:
                    return []
            wait_until(lambda: len(lines()) >= 4, 20, "which, the cancel run, the speech run and the installer")
            self.assertEqual(app.wait(timeout=20), 0, app.stderr)
        self.assertEqual(seen["speak"], ok(None))
        # The C library's two internal signals stay ignored in every child; it does not show them.
        self.assertCountEqual(lines(), ["which spd-say|ignored|blocked", "spd-say -C|ignored|blocked",
                                        "spd-say -r 0 -- hello|ignored|blocked", "Tovek.AppImage|ignored|blocked"])

    def test_a_new_instance_shares_no_descriptor_but_its_streams(self):
        self.plat.page("/app/second", fixture_page("post('second', {href: location.href});"), prefix=True)
        with self.run_page("/app/first", """
        attempt('tovek_open_app_window', {url: 'https://app.tovek.io/app/second'})
          .then(function (r) { post('opened', r); });
        """, "opened") as app:
            self.assertEqual(result_data(self.plat.wait_result("opened", since=self.since, timeout=40)),
                             {"ok": True, "value": None})
            self.plat.wait_result("second", since=self.since, timeout=40)

            def second_instance():
                for pid in app.descendants():
                    try:
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            argv = f.read().split(b"\0")
                    except OSError:
                        continue
                    if argv[-2:] == [b"https://app.tovek.io/app/second", b""]:
                        return pid
                return None
            child = wait_until(second_instance, 20, "the new instance")
            parent_fds = open_fds(app.pid)
            shared = sorted({fd for fd in open_fds(child) if fd > 2
                             for theirs in parent_fds if shares_open_file(child, fd, app.pid, theirs)})
            # kcmp itself works here: the child's standard streams are its parent's.
            self.assertTrue(shares_open_file(child, 2, app.pid, 2))
        self.assertEqual(shared, [])


if __name__ == "__main__":
    unittest.main()
