#!/usr/bin/env python3
"""Stand-in for the Tovek platform inside a test sandbox.

Serves HTTPS on the given addresses for every host name that resolves to it
(routes are chosen by the Host header), records every request, and collects
the results that fixture pages post to /__result. A plain-HTTP control API on
a separate address lets tests script replies and read what happened:

  GET    /health                      -> {"ok": true, "seq": N}  N: latest sequence number
  POST   /routes          {route}     -> {"id": N}      register a reply
  DELETE /routes/N                    -> {"removed": bool}
  GET    /routes                      -> [route, ...]   newest first
  GET    /requests?host=&method=&path=&prefix=&since=   -> [request, ...]
  GET    /requests/wait?...&timeout=S -> request | 408  first match after `since`
  GET    /results?name=&since=        -> [result, ...]
  GET    /results/wait?name=&since=&timeout=S -> result | 408
  POST   /clear                       -> {}             routes, requests, results

A route: {"host": name or null (any), "method": "GET" or null (any),
"path": "/p" (matched against the path, or against path+query when it holds
a "?"), "prefix": false, "status": 200, "headers": {"K": "V"} or [[K, V]],
"body": text or "body_base64": b64, "delay": seconds before the head,
"stall": seconds between the head and the body, "stall_after": body bytes
sent before the stall, "drop": true to close the connection without a reply,
"trickle": seconds between body bytes (sent one at a time), "raw": true when
the body is the whole reply, head included, sent as it is, "close": true to
close the connection after the reply, "times": N to serve it N times only}. Newer routes win over older ones;
built-in pages (the stand-in panel at app.tovek.io/app/automation) lose to all.

A request: {"seq", "time" (Unix seconds), "port", "method", "host", "path"
(with query), "headers": [[K, V]], "body" (base64)}.
A result: {"seq", "time", "host", "origin", "name", "data" (the posted JSON)}.
Results come from POST /__result (fetch with CORS, or navigator.sendBeacon)
on any host; its JSON body should carry "name".
"""

import os
import sys

# This file shares its name with a standard module; keep its own folder off
# the import path so library code that imports `platform` gets the real one.
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:] = [p for p in sys.path if os.path.realpath(p or os.curdir) != HERE]

import argparse  # noqa: E402
import base64
import json
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PANEL_HOST = "app.tovek.io"
PANEL_PATH = "/app/automation"

# Posts what the page sees once its load event has finished, so a test knows
# which address the shell loaded and which globals it set up before the page.
PANEL_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Stand-in panel</title></head>
<body><h1>Stand-in panel</h1>
<script>
(function () {
  function post(name, data) {
    var body = JSON.stringify(Object.assign({name: name}, data || {}));
    function beacon() { try { navigator.sendBeacon('/__result', body); } catch (e) {} }
    try {
      fetch('/__result', {method: 'POST', body: body, keepalive: true,
                          headers: {'Content-Type': 'application/json'}}).catch(beacon);
    } catch (e) { beacon(); }
  }
  function seen(v) {
    try { var t = JSON.stringify(v); return t === undefined ? '[' + typeof v + ']' : JSON.parse(t); }
    catch (e) { return '[' + typeof v + ']'; }
  }
  window.__standinPost = post;
  window.addEventListener('load', function () {
    setTimeout(function () {
      var globals = {};
      Object.getOwnPropertyNames(window).forEach(function (k) {
        if (/^__T/.test(k) || /^__tv/.test(k)) globals[k] = seen(window[k]);
      });
      var nav = (performance.getEntriesByType('navigation') || [])[0] || {};
      post('panel-loaded', {
        href: location.href, title: document.title, referrer: document.referrer,
        __TV_PANEL_URL: window.__TV_PANEL_URL === undefined ? null : seen(window.__TV_PANEL_URL),
        __TV_BOOT_LANG: window.__TV_BOOT_LANG === undefined ? null : seen(window.__TV_BOOT_LANG),
        globals: globals, user_agent: navigator.userAgent,
        time_origin: performance.timeOrigin, load_event_end: nav.loadEventEnd || performance.now()
      });
    }, 0);
  });
})();
</script>
</body></html>
"""


class State:
    def __init__(self):
        self.cond = threading.Condition()
        self.seq = 0
        self.routes = []      # newest last
        self.requests = []
        self.results = []

    def next_seq(self):
        self.seq += 1
        return self.seq

    def builtin_routes(self):
        return [{"id": 0, "host": PANEL_HOST, "method": None, "path": PANEL_PATH, "prefix": False,
                 "status": 200, "headers": [["Content-Type", "text/html; charset=utf-8"],
                                            ["Cache-Control", "no-store"]],
                 "body_bytes": PANEL_PAGE.encode(), "builtin": True}]

    def add_route(self, spec):
        if not isinstance(spec, dict) or not isinstance(spec.get("path"), str):
            raise ValueError("a route needs a path")
        headers = spec.get("headers") or []
        if isinstance(headers, dict):
            headers = [[k, v] for k, v in headers.items()]
        if "body_base64" in spec:
            body = base64.b64decode(spec["body_base64"])
        else:
            body = str(spec.get("body", "")).encode()
        route = {"host": spec.get("host"), "method": (spec.get("method") or None),
                 "path": spec["path"], "prefix": bool(spec.get("prefix", False)),
                 "status": int(spec.get("status", 200)), "headers": [[str(k), str(v)] for k, v in headers],
                 "body_bytes": body, "delay": float(spec.get("delay", 0)),
                 "stall": float(spec.get("stall", 0)), "stall_after": int(spec.get("stall_after", 0)),
                 "drop": bool(spec.get("drop", False)), "trickle": float(spec.get("trickle", 0)),
                 "raw": bool(spec.get("raw", False)), "close": bool(spec.get("close", False)),
                 "times": spec.get("times")}
        if route["method"]:
            route["method"] = route["method"].upper()
        with self.cond:
            route["id"] = self.next_seq()
            self.routes.append(route)
        return route["id"]

    def remove_route(self, rid):
        with self.cond:
            before = len(self.routes)
            self.routes = [r for r in self.routes if r["id"] != rid]
            return len(self.routes) != before

    def match(self, method, host, target):
        path = target.split("?", 1)[0]
        with self.cond:
            for r in self._ordered():
                if r["host"] and r["host"].lower() != host:
                    continue
                if r["method"] and r["method"] != method and not (method == "HEAD" and r["method"] == "GET"):
                    continue
                subject = target if "?" in r["path"] else path
                if not (subject.startswith(r["path"]) if r["prefix"] else subject == r["path"]):
                    continue
                if r.get("times") is not None:
                    r["times"] = int(r["times"]) - 1
                    if r["times"] <= 0:
                        self.routes = [x for x in self.routes if x is not r]
                return dict(r)
        return None

    def _ordered(self):
        return list(reversed(self.routes)) + self.builtin_routes()

    def record_request(self, port, method, host, target, headers, body):
        with self.cond:
            rec = {"seq": self.next_seq(), "time": time.time(), "port": port, "method": method,
                   "host": host, "path": target, "headers": headers,
                   "body": base64.b64encode(body).decode()}
            self.requests.append(rec)
            self.cond.notify_all()
        return rec

    def record_result(self, host, origin, data):
        with self.cond:
            rec = {"seq": self.next_seq(), "time": time.time(), "host": host, "origin": origin,
                   "name": str(data.get("name", "")) if isinstance(data, dict) else "",
                   "data": data}
            self.results.append(rec)
            self.cond.notify_all()
        return rec

    def clear(self):
        with self.cond:
            self.routes, self.requests, self.results = [], [], []

    def wait_for(self, items, pred, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for it in getattr(self, items):
                    if pred(it):
                        return it
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)


STATE = State()


def public_route(r):
    out = {k: v for k, v in r.items() if k != "body_bytes"}
    out["body_base64"] = base64.b64encode(r["body_bytes"]).decode()
    return out


def host_of(headers):
    h = (headers.get("Host") or "").strip().lower()
    if h.startswith("["):
        return h.split("]", 1)[0] + "]"
    return h.rsplit(":", 1)[0] if ":" in h else h


class SiteHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tovek-standin"
    sys_version = ""

    def log_message(self, fmt, *args):
        sys.stderr.write("site %s %s\n" % (self.server.server_address[1], fmt % args))

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        host = host_of(self.headers)
        port = self.server.server_address[1]
        STATE.record_request(port, self.command, host, self.path,
                             [[k, v] for k, v in self.headers.items()], body)
        path = self.path.split("?", 1)[0]
        if path == "/__result":
            return self.handle_result(host, body)
        route = STATE.match(self.command, host, self.path)
        if route is None:
            return self.reply(404, [["Content-Type", "text/plain; charset=utf-8"]], b"not found\n")
        if route.get("delay"):
            time.sleep(route["delay"])
        if route.get("drop"):
            return self.hang_up()
        if route.get("raw"):
            self.send_body(route["body_bytes"], trickle=route.get("trickle", 0))
        else:
            self.reply(route["status"], route["headers"], route["body_bytes"], stall=route.get("stall", 0),
                       stall_after=route.get("stall_after", 0), trickle=route.get("trickle", 0))
        if route.get("close"):
            self.hang_up()

    def hang_up(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle_result(self, host, body):
        origin = self.headers.get("Origin")
        cors = [["Access-Control-Allow-Origin", origin or "*"],
                ["Access-Control-Allow-Methods", "POST, OPTIONS"],
                ["Access-Control-Allow-Headers", self.headers.get("Access-Control-Request-Headers") or "Content-Type"],
                ["Access-Control-Max-Age", "600"], ["Vary", "Origin"]]
        if origin:
            cors.append(["Access-Control-Allow-Credentials", "true"])
        if self.command == "OPTIONS":
            return self.reply(204, cors, b"")
        if self.command != "POST":
            return self.reply(405, cors, b"")
        try:
            data = json.loads(body.decode("utf-8") or "null")
        except (UnicodeDecodeError, ValueError):
            return self.reply(400, cors + [["Content-Type", "text/plain"]], b"result is not JSON\n")
        STATE.record_result(host, origin, data)
        self.reply(204, cors, b"")

    def reply(self, status, headers, body, stall=0.0, stall_after=0, trickle=0.0):
        self.send_response(status)
        names = {k.lower() for k, _ in headers}
        for k, v in headers:
            self.send_header(k, v)
        if "content-length" not in names and "transfer-encoding" not in names:
            self.send_header("Content-Length", str(len(body)))
        if body and "content-type" not in names:
            self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        if self.command == "HEAD":
            self.wfile.flush()
            return
        if stall > 0:
            if not self.send_body(body[:stall_after]):
                return
            time.sleep(stall)
            body = body[stall_after:]
        self.send_body(body, trickle)

    def send_body(self, body, trickle=0.0):
        """Sends `body`, a byte at a time every `trickle` seconds when given; false once the peer left."""
        try:
            if trickle > 0:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(trickle)
            else:
                self.wfile.write(body)
                self.wfile.flush()
            return True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
            return False

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = handle_any


class TLSServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, context):
        self.context = context
        super().__init__(addr, SiteHandler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so one slow or
        # broken client never holds up the others.
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            sys.stderr.write(f"site {self.server_address[1]} handshake failed: {e}\n")
            return
        try:
            tls.settimeout(None)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("control %s\n" % (fmt % args))

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        return json.loads(raw or b"null")

    def query(self):
        u = urlsplit(self.path)
        return u.path, {k: v[-1] for k, v in parse_qs(u.query, keep_blank_values=True).items()}

    @staticmethod
    def request_filter(q):
        since = int(q.get("since", 0) or 0)
        prefix = q.get("prefix") in ("1", "true")

        def pred(r):
            if r["seq"] <= since:
                return False
            if q.get("host") and r["host"] != q["host"].lower():
                return False
            if q.get("method") and r["method"] != q["method"].upper():
                return False
            if q.get("path"):
                subject = r["path"] if "?" in q["path"] else r["path"].split("?", 1)[0]
                if not (subject.startswith(q["path"]) if prefix else subject == q["path"]):
                    return False
            return True
        return pred

    @staticmethod
    def result_filter(q):
        since = int(q.get("since", 0) or 0)
        return lambda r: r["seq"] > since and ("name" not in q or r["name"] == q["name"])

    def do_GET(self):
        path, q = self.query()
        timeout = min(float(q.get("timeout", 10) or 10), 600)
        if path == "/health":
            with STATE.cond:
                return self.send_json(200, {"ok": True, "seq": STATE.seq})
        if path == "/routes":
            with STATE.cond:
                return self.send_json(200, [public_route(r) for r in STATE._ordered()])
        if path == "/requests":
            pred = self.request_filter(q)
            with STATE.cond:
                return self.send_json(200, [r for r in STATE.requests if pred(r)])
        if path == "/results":
            pred = self.result_filter(q)
            with STATE.cond:
                return self.send_json(200, [r for r in STATE.results if pred(r)])
        if path in ("/requests/wait", "/results/wait"):
            items = path.split("/")[1]
            pred = self.request_filter(q) if items == "requests" else self.result_filter(q)
            found = STATE.wait_for(items, pred, timeout)
            if found is None:
                return self.send_json(408, {"error": "timed out"})
            return self.send_json(200, found)
        self.send_json(404, {"error": "unknown control path"})

    def do_POST(self):
        path, _ = self.query()
        try:
            body = self.read_json()
        except ValueError:
            return self.send_json(400, {"error": "body is not JSON"})
        if path == "/routes":
            try:
                return self.send_json(200, {"id": STATE.add_route(body)})
            except (ValueError, TypeError) as e:
                return self.send_json(400, {"error": str(e)})
        if path == "/clear":
            STATE.clear()
            return self.send_json(200, {})
        self.send_json(404, {"error": "unknown control path"})

    def do_DELETE(self):
        path, _ = self.query()
        if path.startswith("/routes/"):
            try:
                rid = int(path.rsplit("/", 1)[1])
            except ValueError:
                return self.send_json(400, {"error": "bad route id"})
            return self.send_json(200, {"removed": STATE.remove_route(rid)})
        self.send_json(404, {"error": "unknown control path"})


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def addr(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


def main():
    ap = argparse.ArgumentParser(description="Stand-in Tovek platform")
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--listen", action="append", type=addr, default=[])
    ap.add_argument("--control", type=addr, default=("127.0.0.1", 0))
    ap.add_argument("--ready-fd", type=int)
    a = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    ctx.set_alpn_protocols(["http/1.1"])
    servers = [TLSServer(x, ctx) for x in (a.listen or [("127.0.0.1", 443)])]
    control = ControlServer(a.control, ControlHandler)
    for s in servers + [control]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    url = "http://%s:%d" % control.server_address[:2]
    sys.stderr.write(f"stand-in platform ready, control at {url}\n")
    if a.ready_fd is not None:
        os.write(a.ready_fd, (url + "\n").encode())
        os.close(a.ready_fd)
    else:
        print(url, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
