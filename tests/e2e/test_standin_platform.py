"""The stand-in platform's scripted replies, as a TLS client on loopback sees them."""

import http.client
import json
import ssl
import time
import unittest

import harness


def call(method, host, path, body=None, headers=None, port=443, timeout=10):
    conn = http.client.HTTPSConnection(host, port, timeout=timeout,
                                       context=ssl.create_default_context())
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        conn.close()


class Replies(unittest.TestCase):
    def setUp(self):
        self.p = harness.Platform()
        self.p.clear()

    def test_matching_by_host_method_path_and_prefix(self):
        self.p.route("/api/", prefix=True, body="any host, any method")
        self.p.json_reply("/api/auth/refresh", {"ok": True}, host="app.tovek.io")
        self.p.route("/exact?x=1", body="with query")
        cases = [
            ("POST", "app.tovek.io", "/api/auth/refresh", 200, b'{"ok": true}'),
            ("GET", "app.tovek.io", "/api/auth/refresh", 200, b"any host, any method"),
            ("POST", "www.tovek.io", "/api/auth/refresh", 200, b"any host, any method"),
            ("GET", "evil.example", "/api/x/y?z", 200, b"any host, any method"),
            ("GET", "other.test", "/exact?x=1", 200, b"with query"),
            ("GET", "other.test", "/exact?x=2", 404, b"not found\n"),
            ("GET", "app.tovek.io", "/app/automation?a=b", 200, None),  # built-in panel page
            ("GET", "www.tovek.io", "/app/automation", 404, b"not found\n"),
        ]
        for method, host, path, status, body in cases:
            with self.subTest(method=method, host=host, path=path):
                got_status, _, got_body = call(method, host, path, body=b"{}" if method == "POST" else None)
                self.assertEqual(got_status, status)
                if body is not None:
                    self.assertEqual(got_body, body)
                else:
                    self.assertIn(b"Stand-in panel", got_body)

    def test_newest_route_wins_and_times_expire(self):
        self.p.route("/r", status=500, body="old")
        self.p.route("/r", status=503, body="once", times=1)
        self.assertEqual(call("GET", "a.tovek.io", "/r")[0], 503)
        self.assertEqual(call("GET", "a.tovek.io", "/r")[0], 500)
        rid = self.p.route("/r", status=201, headers={"X-Test": "yes"}, body_bytes=b"\x00\xff")
        status, headers, body = call("GET", "a.b.tovek.io", "/r", port=8443)
        self.assertEqual((status, headers["x-test"], body), (201, "yes", b"\x00\xff"))
        self.assertTrue(self.p.remove_route(rid))
        self.assertEqual(call("GET", "a.tovek.io", "/r")[0], 500)

    def test_delay_stall_and_drop(self):
        self.p.route("/slow-head", delay=0.6, body="late")
        self.p.route("/slow-body", stall=0.6, stall_after=2, body="abcdef")
        self.p.route("/gone", drop=True)
        t = time.monotonic()
        self.assertEqual(call("GET", "tovek.io", "/slow-head")[2], b"late")
        self.assertGreaterEqual(time.monotonic() - t, 0.55)
        t = time.monotonic()
        self.assertEqual(call("GET", "tovek.io", "/slow-body")[2], b"abcdef")
        self.assertGreaterEqual(time.monotonic() - t, 0.55)
        with self.assertRaises(socket_errors()):
            call("GET", "tovek.io", "/gone")
        # A client that gives up early sees a time-out, not a reply.
        self.p.route("/stuck", delay=5)
        with self.assertRaises(socket_errors()):
            call("GET", "tovek.io", "/stuck", timeout=0.5)

    def test_requests_are_recorded_with_headers_and_bytes(self):
        since = self.p.mark()
        self.p.json_reply("/api/sso/ticket", {"ticket": "t"}, host=None)
        call("POST", "www.tovek.io", "/api/sso/ticket?q=1", body=b'{"access":"A"}',
             headers={"Content-Type": "application/json", "X-Probe": "1"})
        req = self.p.wait_request("/api/sso/ticket", timeout=5, since=since)
        self.assertEqual((req["method"], req["host"], req["path"], req["port"]),
                         ("POST", "www.tovek.io", "/api/sso/ticket?q=1", 443))
        self.assertEqual(req["body"], b'{"access":"A"}')
        self.assertEqual(req["headers"]["x-probe"], "1")
        self.assertEqual(len(self.p.requests(path="/api/sso", prefix=True, since=since)), 1)
        with self.assertRaises(harness.Timeout):
            self.p.wait_request("/never", timeout=0.3)


class Results(unittest.TestCase):
    def setUp(self):
        self.p = harness.Platform()

    def test_fetch_preflight_and_beacon_posts(self):
        since = self.p.mark()
        status, headers, _ = call("OPTIONS", "evil.example", "/__result", headers={
            "Origin": "https://app.tovek.io", "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "content-type"})
        self.assertEqual(status, 204)
        self.assertEqual(headers["access-control-allow-origin"], "https://app.tovek.io")
        self.assertEqual(headers["access-control-allow-headers"], "content-type")
        # A beacon sends text/plain; the body is read as JSON all the same.
        status, _, _ = call("POST", "other.test", "/__result", body=json.dumps({"name": "b", "v": 1}),
                            headers={"Content-Type": "text/plain;charset=UTF-8"})
        self.assertEqual(status, 204)
        r = self.p.wait_result("b", timeout=5, since=since)
        self.assertEqual((r["host"], r["data"]), ("other.test", {"name": "b", "v": 1}))
        self.assertEqual(call("POST", "other.test", "/__result", body=b"{not json")[0], 400)
        with self.assertRaises(harness.Timeout):
            self.p.wait_result("never", timeout=0.3, since=since)

    def test_wait_returns_as_soon_as_the_result_arrives(self):
        since = self.p.mark()
        import threading
        threading.Timer(0.3, lambda: call("POST", "app.tovek.io", "/__result",
                                          body=b'{"name": "later"}')).start()
        t = time.monotonic()
        self.p.wait_result("later", timeout=20, since=since)
        self.assertLess(time.monotonic() - t, 5)


def socket_errors():
    return (OSError, http.client.HTTPException)


if __name__ == "__main__":
    unittest.main()
