"""The sign-in's platform calls in the real shell, against a platform that misbehaves (slow or
stalled replies, cut and oversized ones, odd bytes, redirects) and a name server that stops
answering. Each call must end in time with its outcome word, leave the shared record as it was
and free device.lock, while the window keeps answering other commands."""

import gzip
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from harness import ATTEMPT_JS, fixture_page, result_data, shell_binary, start
from signin_store import SigninScenario, signin_lines, store_record, stored

TICKET = "platform-ticket-0123456789"
GOOD = json.dumps({"ticket": TICKET})
OTHER = {"user": "u-other", "token": "other-refresh-token-0123456789"}

# Runs every mint in turn while another command is called every 200 ms; posts each mint's reply
# and time, and the longest wait for the other command.
MINTS_JS = ATTEMPT_JS + """
async function run(count) {
  var out = {mints: [], slowest: 0, ticks: 0}, busy = true;
  (async function () {
    while (busy) {
      var t0 = Date.now();
      await attempt('plugin:app|name', {});
      out.slowest = Math.max(out.slowest, Date.now() - t0);
      out.ticks++;
      await new Promise(function (r) { setTimeout(r, 200); });
    }
  })();
  for (var i = 0; i < count; i++) {
    var t0 = Date.now();
    var r = await attempt('tovek_signin_mint', {access: 'page-access'});
    out.mints.push({reply: r, ms: Date.now() - t0});
  }
  busy = false;
  post('mints', out);
}
"""


def head(status, *headers, body=b""):
    lines = [f"HTTP/1.1 {status}"] + list(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class SigninNetFaults(SigninScenario):
    def mints(self, cases, timeout=120):
        """Serves the ticket call's replies `cases` ((name, route keywords, word) in order) to one
        mint each, from a page of the real shell; returns the page's findings and the log."""
        # Newer routes win: register the last case first so that each serves one call in turn.
        for _, route, _ in reversed(cases):
            self.plat.route("/api/sso/ticket", method="POST", times=1, **route)
        self.plat.page("/app/mints", fixture_page(MINTS_JS + f"run({len(cases)});"), times=1)
        with start([shell_binary(), "https://app.tovek.io/app/mints"],
                   extra_env={"TOVEK_SIGNIN_DIR": self.dir}) as app:
            seen = result_data(self.plat.wait_result("mints", since=self.since, timeout=timeout))
            return seen, app.stderr

    def test_ticket_call_faults(self):
        store_record(OTHER["user"], OTHER["token"])
        json_head = {"Content-Type": "application/json"}
        cases = [
            ("body a byte a second", dict(headers=json_head, body=GOOD, trickle=1.0), "bad-reply"),
            ("head then a stall", dict(headers=json_head, body=GOOD, stall=30), "bad-reply"),
            ("head a byte at a time", dict(raw=True, trickle=0.3,
                                           body_bytes=head("200 OK", "Content-Length: 40", body=GOOD.encode())),
             "unavailable"),
            ("closed mid-body", dict(headers={**json_head, "Content-Length": "100"}, body=GOOD[:10], close=True),
             "bad-reply"),
            ("closed mid-body, no length", dict(raw=True, close=True,
                                                body_bytes=head("200 OK", "Connection: close", body=b'{"ticket":"')),
             "bad-reply"),
            ("huge body", dict(headers=json_head, body=json.dumps({"ticket": TICKET, "pad": "x" * 3_000_000})),
             "bad-reply"),
            ("huge header", dict(headers={**json_head, "X-Pad": "y" * 200_000}, body=GOOD), "unavailable"),
            ("many headers", dict(raw=True, body_bytes=head("200 OK", *[f"X-H{i}: {'z' * 90}" for i in range(5000)],
                                                            "Content-Length: 40", body=GOOD.encode())),
             "unavailable"),
            ("JSON then junk", dict(headers=json_head, body=GOOD + " junk"), "bad-reply"),
            ("invalid UTF-8 in a string", dict(headers=json_head,
                                              body_bytes=b'{"ticket":"' + TICKET.encode() + b'\xc3\x28"}'),
             "bad-reply"),
            ("gzip body unasked", dict(headers={**json_head, "Content-Encoding": "gzip"},
                                       body_bytes=gzip.compress(GOOD.encode())), "bad-reply"),
            ("redirect loop", dict(status=307, headers={"Location": "/api/loop"}), "unavailable"),
            ("redirect off the origin", dict(status=307, headers={"Location": "https://evil.example/api/sso/ticket"}),
             "unavailable"),
            ("2xx with no body", dict(headers=json_head, body=""), "bad-reply"),
            ("204", dict(status=204), "bad-reply"),
            ("dropped", dict(drop=True), "unavailable"),
            ("deep nesting", dict(headers=json_head, body="[" * 500000), "bad-reply"),
            ("two lengths", dict(raw=True, body_bytes=head("200 OK", "Content-Length: 40", "Content-Length: 10",
                                                           body=GOOD.encode())), "bad-reply"),
            ("401 with a trickled body", dict(status=401, body="x" * 100, trickle=1.0), "refused"),
            ("chunk cut", dict(raw=True, close=True, body_bytes=head("200 OK", "Transfer-Encoding: chunked",
                                                                    body=b"100\r\n" + GOOD.encode())), "bad-reply"),
            ("status 999", dict(status=999, headers=json_head, body=GOOD), "unavailable"),
            ("308 off the origin", dict(status=308, headers={"Location": "//evil.example/api/sso/ticket"}),
             "unavailable"),
            ("302 userinfo", dict(status=302, headers={"Location": "https://app.tovek.io@evil.example/"}),
             "unavailable"),
        ]
        self.plat.route("/api/loop", status=307, headers={"Location": "/api/loop"})
        seen, log = self.mints(cases, timeout=240)
        self.assertEqual(len(seen["mints"]), len(cases))
        for (name, _, word), got in zip(cases, seen["mints"]):
            with self.subTest(name):
                self.assertEqual(got["reply"], {"ok": False, "error": word, "type": "string"})
                # One call: 8 s to the head and 8 s for the body at most.
                self.assertLess(got["ms"], 20000)
        self.assertEqual(signin_lines(log)[1:], [f"mint: {word}" for _, _, word in cases])
        # The window answered all along, and nothing was sent elsewhere or left behind.
        self.assertLess(seen["slowest"], 5000)
        self.assertGreater(seen["ticks"], 20)
        self.assertEqual(self.plat.requests(host="evil.example", since=self.since), [])
        self.assertEqual(stored(), {"v": 1, "user_id": OTHER["user"], "refresh_token": OTHER["token"],
                                    "updated_at": 1})
        self.assertEqual(os.listdir(self.dir), [])


class LookupNeverAnswers(SigninScenario):
    """The platform's name is looked up at a name server that takes every query and never answers,
    as when the network goes away under a resolver; its own time-out is the longest it allows."""

    def setUp(self):
        super().setUp()
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for s in (udp, tcp):
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", 53))
            self.addCleanup(s.close)
        tcp.listen(16)

        def swallow():
            try:
                while udp.recv(4096):
                    pass
            except OSError:
                pass
        threading.Thread(target=swallow, daemon=True).start()

        files = tempfile.mkdtemp(prefix="resolver-")
        with open("/etc/hosts") as f:
            kept = [line for line in f if "app.tovek.io" not in line.split()]
        for name, text in (("hosts", "".join(kept)),
                           ("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")):
            with open(os.path.join(files, name), "w") as f:
                f.write(text)
            # Only this sandbox's mount namespace sees these.
            subprocess.run(["mount", "--bind", os.path.join(files, name), "/etc/" + name], check=True)
            self.addCleanup(subprocess.run, ["umount", "/etc/" + name], check=True)
        store_record(OTHER["user"], OTHER["token"])

    def test_sign_out_ends_in_time(self):
        env = dict(os.environ, TOVEK_SIGNIN_DIR=self.dir)
        env.pop("DISPLAY", None)
        started = time.monotonic()
        r = subprocess.run([shell_binary(), "--tovek-signout"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        took = time.monotonic() - started
        self.assertEqual((r.returncode, r.stdout), (0, b"shared sign-in: signed out (record removed)\n"))
        self.assertLess(took, 15)  # the resolver alone would take 30 s
        self.assertIsNone(stored())
        self.assertEqual(os.listdir(self.dir), ["signed-out-at"])

    def test_start_up_falls_back_in_time(self):
        with start([shell_binary()], extra_env={"TOVEK_SIGNIN_DIR": self.dir}) as app:
            app.wait_output(r"start: own sign-in \(offline\)", timeout=15)
            self.assertTrue(app.running())
        self.assertEqual(stored()["refresh_token"], OTHER["token"])
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
