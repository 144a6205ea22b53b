"""The sandbox wrapper, seen from outside: what the command gets, what it
returns, and that nothing outlives a run however it ends."""

import os
import signal
import subprocess
import sys
import time
import unittest
import secrets

SANDBOX = os.path.join(os.path.dirname(os.path.realpath(__file__)), "sandbox")


def sandbox(*args, script, timeout=60):
    return subprocess.run([SANDBOX, *args, "--", "bash", "-c", script], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def processes_named(token):
    """Processes whose argv[0] is token (not those that merely mention it)."""
    found = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/cmdline", "rb") as f:
                    if f.read().split(b"\0", 1)[0] == token.encode():
                        found.append(int(d))
            except OSError:
                pass
    return found


def wait_gone(token, timeout=5.0):
    deadline = time.monotonic() + timeout
    while processes_named(token) and time.monotonic() < deadline:
        time.sleep(0.05)
    return processes_named(token)


class ExitStatus(unittest.TestCase):
    def test_status_and_signal_deaths_pass_through(self):
        for script, want in (("exit 0", 0), ("exit 7", 7), ("kill -KILL $$", 137),
                             ("kill -TERM $$", 143)):
            with self.subTest(script=script):
                self.assertEqual(sandbox(script=script).returncode, want)

    def test_a_missing_command_is_a_usage_error(self):
        r = subprocess.run([SANDBOX, "--display"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 2)


class World(unittest.TestCase):
    def test_private_directories_names_and_network(self):
        r = sandbox(script="""
            set -e
            for v in HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME TMPDIR; do
              case "${!v}" in "$SANDBOX_DIR"/*) ;; *) echo "bad $v"; exit 1;; esac
              test -d "${!v}" -a -w "${!v}"
            done
            stat -c %a "$XDG_RUNTIME_DIR"
            test -z "${DBUS_SESSION_BUS_ADDRESS-}" -a -z "${DISPLAY-}"
            getent ahostsv4 app.tovek.io | head -1
            getent ahostsv4 app.tovek.io.evil.example | head -1
            ip -4 -o addr show | awk '{print $2, $4}' | sort
            ip route show | wc -l
            openssl verify -CAfile /etc/ssl/certs/ca-certificates.crt "$SANDBOX_SERVER_CERT"
            """)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "700")
        self.assertTrue(lines[1].startswith("127.0.0.1 "))
        self.assertTrue(lines[2].startswith("127.0.0.1 "))
        self.assertEqual(lines[3:5], ["lo 127.0.0.1/8", "lo 127.0.0.2/8"])
        self.assertEqual(lines[5], "0")  # no route anywhere but loopback
        self.assertTrue(lines[6].endswith(": OK"))

    def test_keyring_display_and_platform(self):
        r = sandbox("--keyring", "--display", "--platform", script="""
            set -e
            printf s3cret | secret-tool store --label=probe probe sandbox
            secret-tool lookup probe sandbox; echo
            xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
            xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}' || true
            curl -sS -o /dev/null -w '%{http_code}\n' 'https://app.tovek.io/app/automation?standalone=1'
            curl -sS -o /dev/null -w '%{http_code}\n' https://a.b.tovek.io:8443/missing
            curl -sS -o /dev/null -w '%{http_code}\n' "$SANDBOX_CONTROL/health"
            """)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = r.stdout.split()
        self.assertEqual(out[0], "s3cret")
        self.assertEqual(out[-3:], ["200", "404", "200"])


    def test_wayland(self):
        # The compositor's own socket, a desktop shell, one output of the size it was given.
        r = sandbox("--wayland", script="""
            set -e
            echo "$WAYLAND_DISPLAY ${DISPLAY:-no-x}"
            test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
            weston-info 2>/dev/null | grep -c -e 'xdg_wm_base' -e 'width: 1920 px, height: 1080 px'
            """)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.split(), ["wayland-0", "no-x", "2"])


class NothingLeftBehind(unittest.TestCase):
    def setUp(self):
        self.token = "tovek-sandbox-probe-" + secrets.token_hex(8)

    def background(self):
        # A daemon that escapes its parent, as gnome-keyring or WebKit helpers do.
        return f"setsid bash -c 'exec -a {self.token} sleep 300' </dev/null >/dev/null 2>&1 &"

    def test_daemons_end_with_the_command(self):
        r = sandbox("--display", "--platform", script=self.background() + f"""
            touch "$HOME/{self.token}"; sleep 0.2""")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(wait_gone(self.token), [])
        base = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tovek-sandbox")
        for root, _dirs, files in os.walk(base):
            self.assertNotIn(self.token, files, root)

    def test_killing_or_timing_out_the_sandbox_ends_everything(self):
        for how in ("SIGTERM", "SIGKILL", "timeout"):
            with self.subTest(how=how):
                extra = ["--timeout", "2"] if how == "timeout" else []
                p = subprocess.Popen([SANDBOX, *extra, "--keyring", "--display", "--", "bash", "-c",
                                      self.background() + " sleep 300"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 20
                while not processes_named(self.token) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(processes_named(self.token), "probe never started")
                if how != "timeout":
                    p.send_signal(getattr(signal, how))
                rc = p.wait(timeout=30)
                self.assertEqual(rc, {"SIGTERM": 143, "SIGKILL": -9, "timeout": 124}[how])
                self.assertEqual(wait_gone(self.token), [])

    def test_keep_leaves_the_directory_for_inspection(self):
        r = sandbox("--keep", script=f'touch "$HOME/{self.token}"; echo "$SANDBOX_DIR"')
        kept = r.stdout.strip()
        try:
            self.assertTrue(os.path.exists(os.path.join(kept, "home", self.token)))
            self.assertIn(kept, r.stderr)
        finally:
            subprocess.run(["rm", "-rf", "--one-file-system", kept])


if __name__ == "__main__":
    unittest.main()
