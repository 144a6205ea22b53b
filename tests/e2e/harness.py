"""Helpers for end-to-end scenarios that run inside tests/sandbox/sandbox.

    import harness
    plat = harness.Platform()                      # the stand-in platform's control API
    with harness.start([harness.shell_binary()]) as app:
        loaded = plat.wait_result("panel-loaded", timeout=30)
        win = app.window()                         # waits for its X window to be mapped
        assert win.maximized and win.title == "..."
    print(app.stderr)                              # everything it wrote

Everything here uses the standard library plus the X tools the sandbox brings
(xdotool, xprop, xwd); nothing talks to anything but loopback and the display.
"""

import base64
import glob
import json
import os
import re
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

PANEL_HOST = "app.tovek.io"
PANEL_ADDRESS = "https://app.tovek.io/app/automation?standalone=1&sv=1.0.0.6"


class Timeout(AssertionError):
    """A wait ran out; an AssertionError so a scenario fails rather than errors."""


def wait_until(check, timeout, what, interval=0.05):
    """Polls check() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


# ------------------------------------------------------------------ binaries

def shell_binary():
    """The shell under test (SHELL_BINARY); skips the calling test when unset."""
    path = os.environ.get("SHELL_BINARY")
    if not path:
        raise unittest.SkipTest("SHELL_BINARY is not set (the shell is not built)")
    return path


def minibrowser():
    """WebKitGTK's own MiniBrowser, the reference program on the same engine."""
    path = os.environ.get("MINIBROWSER")
    if path and os.access(path, os.X_OK):
        return path
    for p in sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")):
        if os.access(p, os.X_OK):
            return p
    raise unittest.SkipTest("MiniBrowser (libwebkit2gtk-4.1-0) is not installed")


# ------------------------------------------------------------------ platform

class Platform:
    """Client of the stand-in platform's control API (see tests/sandbox/platform.py)."""

    def __init__(self, control=None):
        self.control = (control or os.environ.get("SANDBOX_CONTROL") or "").rstrip("/")
        if not self.control:
            raise RuntimeError("SANDBOX_CONTROL is not set: run inside `sandbox --platform`")

    def _call(self, method, path, body=None, query=None, timeout=30):
        url = self.control + path
        if query:
            url += "?" + urllib.parse.urlencode({k: v for k, v in query.items() if v is not None})
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def _ok(self, method, path, body=None, query=None):
        status, value = self._call(method, path, body, query)
        if status != 200:
            raise RuntimeError(f"control {method} {path}: {status} {value}")
        return value

    # Replies -------------------------------------------------------------
    def route(self, path, *, host=None, method=None, prefix=False, status=200, headers=None,
              body="", body_bytes=None, delay=0.0, stall=0.0, stall_after=0, drop=False,
              trickle=0.0, raw=False, close=False, times=None):
        """Registers a reply and returns its id; newer routes win over older ones.
        host/method None match any; path matches the path (or path+query when it
        has a "?"), or every path below it with prefix=True."""
        spec = {"path": path, "host": host, "method": method, "prefix": prefix, "status": status,
                "headers": headers or {}, "delay": delay, "stall": stall,
                "stall_after": stall_after, "drop": drop, "trickle": trickle, "raw": raw,
                "close": close, "times": times}
        if body_bytes is not None:
            spec["body_base64"] = base64.b64encode(body_bytes).decode()
        else:
            spec["body"] = body
        return self._ok("POST", "/routes", spec)["id"]

    def page(self, path, html, host=PANEL_HOST, **kw):
        """Serves an HTML page (no caching) at https://host/path."""
        headers = {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}
        headers.update(kw.pop("headers", {}) or {})
        return self.route(path, host=host, headers=headers, body=html, **kw)

    def json_reply(self, path, value, status=200, method="POST", host=PANEL_HOST, **kw):
        """Answers path with a JSON value, as the platform's API endpoints do."""
        headers = {"Content-Type": "application/json"}
        headers.update(kw.pop("headers", {}) or {})
        return self.route(path, host=host, method=method, status=status, headers=headers,
                          body=json.dumps(value), **kw)

    def remove_route(self, route_id):
        return self._ok("DELETE", f"/routes/{route_id}")["removed"]

    def clear(self):
        """Forgets routes, requests and results; the built-in panel page stays."""
        self._ok("POST", "/clear", {})

    def mark(self):
        """A position in the platform's history: pass it as since= to wait for
        what happens from now on only."""
        return self._ok("GET", "/health")["seq"]

    # What happened -------------------------------------------------------
    @staticmethod
    def _decode(req):
        req = dict(req)
        req["body"] = base64.b64decode(req["body"])
        req["headers"] = {k.lower(): v for k, v in req["headers"]} | {"_list": req["headers"]}
        return req

    def requests(self, path=None, host=None, method=None, prefix=False, since=0):
        """Recorded requests, oldest first; "body" as bytes, "headers" as a dict
        of lower-case names (the original list under "_list")."""
        q = {"path": path, "host": host, "method": method, "since": since,
             "prefix": "1" if prefix else None}
        return [self._decode(r) for r in self._ok("GET", "/requests", query=q)]

    def wait_request(self, path=None, timeout=10.0, host=None, method=None, prefix=False, since=0):
        q = {"path": path, "host": host, "method": method, "since": since, "timeout": timeout,
             "prefix": "1" if prefix else None}
        status, value = self._call("GET", "/requests/wait", query=q, timeout=timeout + 10)
        if status == 408:
            raise Timeout(f"no request {method or ''} {host or ''}{path or ''} within {timeout:g} s")
        return self._decode(value)

    def results(self, name=None, since=0):
        return self._ok("GET", "/results", query={"name": name, "since": since})

    def wait_result(self, name, timeout=30.0, since=0):
        """The first result posted under this name (after since); its posted
        JSON is under "data", the server's receive time (Unix s) under "time"."""
        q = {"name": name, "since": since, "timeout": timeout}
        status, value = self._call("GET", "/results/wait", query=q, timeout=timeout + 10)
        if status == 408:
            raise Timeout(f"no result {name!r} within {timeout:g} s")
        return value


# A script fixture pages can include: post(name, data) reports to the sandbox.
POST_RESULT_JS = """
function post(name, data) {
  var body = JSON.stringify(Object.assign({name: name}, data || {}));
  function beacon() { try { navigator.sendBeacon('/__result', body); } catch (e) {} }
  try { fetch('/__result', {method: 'POST', body: body, keepalive: true,
                            headers: {'Content-Type': 'application/json'}}).catch(beacon); }
  catch (e) { beacon(); }
}
"""


# Page functions for calling commands: attempt(command, args) and attempts([[key, command, args],
# ...]) never reject; they give {ok, value} or {ok: false, error, type}.
ATTEMPT_JS = """
var shell = window.__TOVEK_SHELL__;
function attempt(command, args) {
  return shell.core.invoke(command, args).then(
    function (value) { return {ok: true, value: value}; },
    function (error) { return {ok: false, error: error, type: typeof error}; });
}
async function attempts(list) {
  var out = {};
  for (var i = 0; i < list.length; i++) out[list[i][0]] = await attempt(list[i][1], list[i][2]);
  return out;
}
"""


def ok(value):
    """What attempt() gives for a command that answered `value`."""
    return {"ok": True, "value": value}


def refused(text):
    """What attempt() gives for a command that failed with `text`."""
    return {"ok": False, "error": text, "type": "string"}


def fixture_page(script, title="Fixture", body=""):
    """An HTML page whose script can call post(name, data)."""
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{title}</title></head>"
            f"<body>{body}<script>{POST_RESULT_JS}\n{script}</script></body></html>")


# ------------------------------------------------------------------ programs

def _ppid_table():
    table = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        rest = stat.rsplit(")", 1)[1].split()
        table[int(d)] = int(rest[1])
    return table


def descendants(pid):
    """Every live process below pid (children, their children, ...)."""
    table = _ppid_table()
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        kids = [p for p, pp in table.items() if pp == parent]
        found += kids
        frontier += kids
    return found


def processes_named(prefix, among=None):
    """Live processes whose name (/proc/PID/comm, cut at 15 bytes) begins with prefix, among the
    pids given or all of them."""
    found = []
    for pid in os.listdir("/proc") if among is None else among:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith(prefix):
                    found.append(int(pid))
        except (OSError, ValueError):
            pass
    return found


def proc_status(pid, field):
    """A field of /proc/PID/status (e.g. "VmHWM" in kB), or None."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Program:
    """A started program with its stdout and stderr captured to files (no pipe
    can fill up and block it). Use as a context manager to stop it for sure."""

    def __init__(self, argv, env=None, extra_env=None, cwd=None):
        self.argv = list(argv)
        self.env = dict(os.environ if env is None else env)
        self.env.update(extra_env or {})
        self._dir = tempfile.mkdtemp(prefix="program-")
        self._out = os.path.join(self._dir, "stdout")
        self._err = os.path.join(self._dir, "stderr")
        with open(self._out, "wb") as out, open(self._err, "wb") as err:
            self.started = time.time()
            self.popen = subprocess.Popen(self.argv, env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err, start_new_session=True)
        self.pid = self.popen.pid

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def stdout(self):
        with open(self._out, errors="replace") as f:
            return f.read()

    @property
    def stderr(self):
        with open(self._err, errors="replace") as f:
            return f.read()

    @property
    def returncode(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=10.0):
        """Waits for the exit and returns the exit status (negative: signal)."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"{os.path.basename(self.argv[0])} still running after {timeout:g} s")

    def wait_output(self, pattern, stream="stderr", timeout=10.0):
        """Waits until stdout or stderr matches a regular expression; returns the match."""
        rx = re.compile(pattern)

        def check():
            m = rx.search(getattr(self, stream))
            if m is None and not self.running():
                m = rx.search(getattr(self, stream))
                if m is None:
                    raise AssertionError(f"{self.argv[0]} exited ({self.returncode}) without "
                                         f"{pattern!r} on {stream}:\n{getattr(self, stream)}")
            return m
        return wait_until(check, timeout, f"{pattern!r} on {stream}")

    def descendants(self):
        return descendants(self.pid)

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL to the program's whole session (WebKit's helper
        processes included); returns the exit status."""
        if self.popen.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self._signal(signal.SIGKILL)
                self.popen.wait()
        # Helpers left in the program's session go too.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        return self.popen.returncode

    def _signal(self, sig):
        try:
            os.killpg(self.pid, sig)
        except ProcessLookupError:
            pass

    # Windows -------------------------------------------------------------
    def windows(self):
        """Ids of the program's mapped top-level windows (by _NET_WM_PID)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        return [Window(int(w)) for w in out.split()]

    def window(self, timeout=20.0, title=None):
        """Waits for a mapped top-level window of the program (with this title if
        given) and returns it; with several, the first one found."""
        def check():
            if not self.running():
                raise AssertionError(f"{self.argv[0]} exited ({self.returncode}) before showing "
                                     f"a window:\n{self.stderr}")
            wins = [w for w in self.windows() if w.is_toplevel()]
            if title is not None:
                wins = [w for w in wins if w.title == title]
            return wins[0] if wins else None
        return wait_until(check, timeout, "a window" + (f" titled {title!r}" if title else ""))


def start(argv, env=None, extra_env=None, cwd=None):
    return Program(argv, env=env, extra_env=extra_env, cwd=cwd)


# ------------------------------------------------------------------ X windows

def _xprop_value(text):
    """The value of one `xprop -notype` line, decoded: a string, a number, or a list."""
    _, _, raw = text.partition("=")
    raw = raw.strip()
    if not raw or "not found" in text or "no such atom" in text:
        return None
    values, i = [], 0
    while i < len(raw):
        c = raw[i]
        if c == '"':
            i += 1
            buf = bytearray()
            while i < len(raw) and raw[i] != '"':
                if raw[i] == "\\" and i + 1 < len(raw):
                    nxt = raw[i + 1]
                    if nxt in "01234567":
                        m = re.match(r"[0-7]{1,3}", raw[i + 1:])
                        buf.append(int(m.group(0), 8))
                        i += 1 + len(m.group(0))
                        continue
                    buf += {"n": b"\n", "t": b"\t"}.get(nxt, nxt.encode())
                    i += 2
                    continue
                buf += raw[i].encode()
                i += 1
            values.append(buf.decode("utf-8", errors="replace"))
            i += 1
        elif c in ", ":
            i += 1
        else:
            j = raw.find(",", i)
            j = len(raw) if j < 0 else j
            tok = raw[i:j].strip()
            try:
                values.append(int(tok, 0))
            except ValueError:
                values.append(tok)
            i = j
    return values


class Window:
    def __init__(self, wid):
        self.id = wid

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    def prop(self, name):
        """A property as a list of values (strings, numbers or atom names), or None."""
        r = subprocess.run(["xprop", "-notype", "-id", str(self.id), name],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        line = r.stdout.decode("utf-8", errors="replace").strip()
        return None if r.returncode != 0 else _xprop_value(line)

    def is_toplevel(self):
        return self.prop("WM_STATE") is not None or self.prop("_NET_WM_NAME") is not None

    @property
    def title(self):
        v = self.prop("_NET_WM_NAME") or self.prop("WM_NAME")
        return v[0] if v else None

    @property
    def state(self):
        """Atoms of _NET_WM_STATE, e.g. {"_NET_WM_STATE_MAXIMIZED_HORZ", ...}."""
        return set(self.prop("_NET_WM_STATE") or [])

    @property
    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"} <= self.state

    @property
    def fullscreen(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.state

    @property
    def wm_class(self):
        """(instance, class) from WM_CLASS."""
        v = self.prop("WM_CLASS") or []
        return tuple(v[:2]) if len(v) >= 2 else None

    @property
    def pid(self):
        v = self.prop("_NET_WM_PID")
        return v[0] if v else None

    @property
    def geometry(self):
        """(x, y, width, height) of the client area in root coordinates, or None once the
        window is gone. (xdotool's geometry counts the frame's offset twice under openbox.)"""
        out = subprocess.run(["xwininfo", "-id", str(self.id)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        g = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)$",
                            out, re.MULTILINE))
        keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        return tuple(int(g[k]) for k in keys) if len(g) == 4 else None

    @property
    def frame_extents(self):
        """(left, right, top, bottom) of the window manager's frame, or None."""
        v = self.prop("_NET_FRAME_EXTENTS")
        return tuple(v) if v and len(v) == 4 else None

    def wait_for(self, check, timeout=10.0, what="a window state"):
        """Polls check(window) until true, e.g. win.wait_for(lambda w: w.maximized)."""
        return wait_until(lambda: check(self), timeout, what)

    def screenshot(self, path):
        return screenshot(path, window=self)


def active_window():
    """The window the window manager has made active (_NET_ACTIVE_WINDOW), or None."""
    r = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", r.stdout)  # xprop writes no "=" for windows
    return Window(int(m.group(1), 16)) if m and int(m.group(1), 16) else None


def press(window, *keys):
    """Types keys into the window once the window manager has made it the active one."""
    def active():
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id)], check=False, timeout=5,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        now = active_window()
        return now is not None and now.id == window.id
    wait_until(active, 10, f"{window} active", interval=0.2)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def work_area():
    """(x, y, width, height) of the window manager's work area on the first desktop."""
    r = subprocess.run(["xprop", "-root", "-notype", "_NET_WORKAREA"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    v = _xprop_value(r.stdout.strip())
    return tuple(v[:4]) if v and len(v) >= 4 else None


# ------------------------------------------------------------------ pictures

class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)
        return path


def _xwd_to_image(data):
    h = struct.unpack(">25I", data[:100])
    header_size, _, fmt, _, width, height, _, byte_order = h[:8]
    bpp, bytes_per_line = h[11], h[12]
    masks = h[14:17]
    ncolors = h[19]
    if fmt != 2 or bpp not in (24, 32):
        raise ValueError(f"unsupported XWD image (format {fmt}, {bpp} bits per pixel)")
    pixels = data[header_size + 12 * ncolors:]
    step = bpp // 8
    # Byte position of each 8-bit channel inside a pixel, from its mask.
    offsets = []
    for m in masks:
        shift = (m & -m).bit_length() - 1
        if m >> shift != 0xFF or shift % 8:
            raise ValueError("unsupported XWD colour masks")
        offsets.append(shift // 8 if byte_order == 0 else step - 1 - shift // 8)
    out = bytearray(width * height * 3)
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        base = y * width * 3
        for channel, off in enumerate(offsets):
            out[base + channel:base + width * 3:3] = row[off::step]
    return Image(width, height, bytes(out))


def screenshot(path=None, window=None):
    """Grabs the screen (or one window) with xwd; saves a PNG when path is given
    and returns the Image (pixel(x, y) -> (r, g, b))."""
    target = ["-id", str(window.id)] if window is not None else ["-root"]
    r = subprocess.run(["xwd", "-silent", *target], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError(f"xwd failed: {r.stderr.decode(errors='replace')}")
    img = _xwd_to_image(r.stdout)
    if path:
        img.save_png(path)
    return img


def result_data(result):
    """The JSON a page posted, without the "name" it was posted under."""
    return {k: v for k, v in result["data"].items() if k != "name"}
