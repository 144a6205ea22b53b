"""What pages can start beyond their own document, in the real shell: downloads, password
prompts and the shell's local scheme. Foreign pages and frames reach neither the user's
files nor the screen; the panel's own downloads land under a free name."""

import os
import shutil
import signal
import unittest
import urllib.parse

from harness import (Platform, descendants, fixture_page, press, processes_named, result_data, shell_binary, start,
                     wait_until)

ATTACHMENT = "application/octet-stream"


class Downloads(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()
        self.home = os.environ["HOME"]
        self.folder = os.path.join(self.home, "Downloads")

    def user_files(self, xdg=True):
        """The user's files the tricks aim at, and the XDG setting naming the folder."""
        os.makedirs(self.folder, exist_ok=True)
        mine = {os.path.join(self.folder, "report.pdf"): b"the user's report",
                os.path.join(self.home, "victim.txt"): b"the user's notes"}
        for path, data in mine.items():
            with open(path, "wb") as f:
                f.write(data)
        config = os.environ["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' if xdg else "")
        return mine

    def attachment(self, path, host, name, body=b"payload", **kw):
        headers = {"Content-Type": ATTACHMENT, "Content-Disposition": f'attachment; filename="{name}"'}
        headers.update(kw.pop("headers", {}))
        self.plat.route(path, host=host, headers=headers, body_bytes=body, **kw)

    def run_panel(self, script, lines):
        """Runs the shell on a panel page with `script`; returns its log once it has written one
        download line for each address in `lines`."""
        self.plat.page("/app/downloads", fixture_page(script))
        with start([shell_binary(), "https://app.tovek.io/app/downloads"]) as app:
            def logged():
                log = app.stderr
                return log if all(f"{line} " in log for line in lines) else None
            return wait_until(logged, 40, f"a download line for each of {lines}")

    def test_only_the_panels_own_downloads_are_saved(self):
        mine = self.user_files()
        # (what the page does, the address it starts, the file name the server gives, the body)
        cases = {
            "foreign frame, name of a file in the folder": ("frame", "https://evil.example/one?ticket=T1",
                                                            "report.pdf", b"foreign"),
            "foreign frame, name of a file in the home": ("frame", "https://evil.example/two", "victim.txt",
                                                          b"foreign"),
            "foreign top-level attachment": ("top", "https://evil.example/run", "run.desktop", b"foreign"),
            "data: link with download": ("link", "data:text/plain,hello", None, None),
            "platform link clicked in a foreign frame": ("foreign-link", "https://app.tovek.io/linked",
                                                         "linked.txt", b"platform"),
            "own attachment, name of a file in the folder": ("frame", "https://app.tovek.io/own?ticket=T2",
                                                             "report.pdf", b"own report"),
            "own attachment, path parts and a leading dot": ("frame", "https://app.tovek.io/dots",
                                                             "../../.config/.bashrc", b"own dots"),
            "own attachment, leading dot": ("frame", "https://app.tovek.io/hidden", ".hidden.pdf", b"own hidden"),
            "own attachment cut short": ("frame", "https://app.tovek.io/cut", "cut.bin", b"0123456789" * 300),
            "own address redirected to a foreign attachment": ("frame", "https://app.tovek.io/away", None, None),
        }
        self.plat.route("/away", host="app.tovek.io", status=302, headers={"Location": "https://evil.example/three"})
        self.attachment("/three", "evil.example", "away.txt", b"foreign")
        steps = []
        for what, (how, address, name, body) in cases.items():
            host, _, rest = address.partition("://")[2].partition("/")
            path = "/" + rest.split("?", 1)[0]
            if name:
                extra = {}
                if path == "/cut":
                    extra = {"headers": {"Content-Length": "100000", "Connection": "close"},
                             "stall": 2, "stall_after": 1500}
                self.attachment(path, host, name, body, **extra)
            steps.append((how, address))
        self.plat.page("/foreign-link", fixture_page(
            "var a = document.createElement('a'); a.href = 'https://app.tovek.io/linked'; a.download = '';"
            "document.body.appendChild(a); a.click();"), host="other.test")
        script = """
        function frame(src) { var f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); }
        function link(href, name) {
          var a = document.createElement('a'); a.href = href; a.download = name; document.body.appendChild(a); a.click();
        }
        """
        for how, address in steps:
            if how == "frame":
                script += f"frame({address!r});\n"
            elif how == "link":
                script += f"link({address!r}, 'from-data.txt');\n"
            elif how == "foreign-link":
                script += "frame('https://other.test/foreign-link');\n"
        script += "setTimeout(function () { location.href = 'https://evil.example/run'; }, 500);\n"
        lines = {
            "download refused: https://evil.example/one", "download refused: https://evil.example/two",
            "download refused: https://evil.example/run", "download refused: data:",
            "download refused: https://app.tovek.io/linked",
            "download saved: " + os.path.join(self.folder, "report (1).pdf"),
            "download saved: " + os.path.join(self.folder, "bashrc"),
            "download saved: " + os.path.join(self.folder, "hidden.pdf"),
            "download failed: https://app.tovek.io/cut",
            "download refused: https://evil.example/three",
        }
        log = self.run_panel(script, lines)

        for path, data in mine.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, path)
        saved = {}
        for name in os.listdir(self.folder):
            with open(os.path.join(self.folder, name), "rb") as f:
                saved[name] = f.read()
        self.assertEqual(saved, {"report.pdf": b"the user's report", "report (1).pdf": b"own report",
                                 "bashrc": b"own dots", "hidden.pdf": b"own hidden"})
        self.assertEqual(sorted(os.listdir(self.home)), ["Downloads", "victim.txt"])
        self.assertEqual(len([l for l in log.splitlines() if l.startswith("download ")]), len(lines), log)
        self.assertNotIn("ticket", log)

    def test_the_download_folder(self):
        self.attachment("/own", "app.tovek.io", "own.txt", b"own")
        config = os.environ["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        fetched = os.path.join(self.home, "Fetched")
        # (the XDG setting, whether ~/Downloads exists, where the file lands or None)
        cases = {
            "XDG names a folder not made yet": ('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n', False, fetched),
            "XDG unset, ~/Downloads exists": ("", True, self.folder),
            "XDG says none, no ~/Downloads": ('XDG_DOWNLOAD_DIR="$HOME/"\n', False, None),  # the user-dirs "none"
        }
        seen = {}
        for what, (setting, have_downloads, expected) in cases.items():
            with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
                f.write(setting)
            if have_downloads:
                os.makedirs(self.folder)
            before = sorted(os.listdir(self.home))
            line = ("download saved: " + os.path.join(expected, "own.txt") if expected
                    else "download refused: https://app.tovek.io/own")
            log = self.run_panel("var f = document.createElement('iframe'); f.src = 'https://app.tovek.io/own';"
                                 "document.body.appendChild(f);", [line])
            if not expected:
                self.assertIn(line + " (no download folder)\n", log)
            landed = None
            for folder in (self.folder, fetched):
                if os.path.exists(os.path.join(folder, "own.txt")):
                    landed = (folder, sorted(os.listdir(folder)), oct(os.stat(folder).st_mode & 0o777))
            seen[what] = (landed, sorted(set(os.listdir(self.home)) - set(before)))
            for folder in (self.folder, fetched):
                shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(seen, {
            "XDG names a folder not made yet": ((fetched, ["own.txt"], "0o700"), ["Fetched"]),
            "XDG unset, ~/Downloads exists": ((self.folder, ["own.txt"], oct(0o777 & ~current_umask())), []),
            "XDG says none, no ~/Downloads": (None, []),
        })

    def part_file_sizes(self):
        sizes = []
        for name in os.listdir(self.folder):
            try:
                if name.endswith(".wkdownload"):
                    sizes.append(os.path.getsize(os.path.join(self.folder, name)))
            except OSError:
                pass
        return sizes

    def test_a_download_whose_processes_end_leaves_no_part_file(self):
        mine = self.user_files()
        body = bytes(range(256)) * 1024
        self.plat.page("/app/downloads", fixture_page(
            "var f = document.createElement('iframe'); f.src = 'https://app.tovek.io/slow';"
            "document.body.appendChild(f);"))
        saved = "download saved: " + os.path.join(self.folder, "slow.bin")
        # (what ends mid-body, the shell's exit status afterwards or None when it goes on)
        cases = {
            "the engine's network process is killed": (None, None),
            "a SIGTERM to the shell's whole process group": (signal.SIGTERM, -signal.SIGTERM),
        }
        for what, (group_signal, status) in cases.items():
            with self.subTest(what):
                # The first request stalls halfway; the next one gets the whole file.
                self.attachment("/slow", "app.tovek.io", "slow.bin", body)
                self.attachment("/slow", "app.tovek.io", "slow.bin", body, stall=60, stall_after=len(body) // 2,
                                times=1)
                with start([shell_binary(), "https://app.tovek.io/app/downloads"]) as app:
                    wait_until(lambda: self.part_file_sizes() and max(self.part_file_sizes()) >= len(body) // 2,
                               30, "a part file half written")
                    if group_signal:
                        os.killpg(app.pid, group_signal)
                        self.assertEqual(app.wait(15), status)
                    else:
                        for pid in network_processes(app):
                            os.kill(pid, signal.SIGKILL)
                        app.wait_output(r"download failed: https://app\.tovek\.io/slow \(interrupted\)\n", timeout=15)
                    self.assertEqual(sorted(os.listdir(self.folder)), ["report.pdf"], app.stderr)
                    if not group_signal:
                        # The window goes on: its page loads again and saves the file whole.
                        press(app.window(), "F5")
                        app.wait_output(f"{saved} ", timeout=30)
                        with open(os.path.join(self.folder, "slow.bin"), "rb") as f:
                            self.assertEqual(f.read(), body)
                        os.unlink(os.path.join(self.folder, "slow.bin"))
                for path, data in mine.items():
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), data, path)


def network_processes(app):
    """The shell's network process (the engine's one helper that fetches and saves)."""
    return wait_until(lambda: processes_named("WebKitNetworkP", descendants(app.pid)), 10,
                      "the engine's network process")


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class PasswordPrompts(unittest.TestCase):
    def test_credential_requests_are_refused_and_the_frame_loads_the_refusal(self):
        plat = Platform()
        since = plat.mark()
        for host in ("evil.example", "app.tovek.io"):
            plat.page("/ask", fixture_page(f"post('refusal-shown', {{host: {host!r}}});", title="401"),
                      host=host, status=401,
                      headers={"WWW-Authenticate": 'Basic realm="Tovek sign-in: enter your password"'})
        plat.page("/app/prompt", fixture_page("""
        var loaded = [];
        ['https://evil.example/ask', 'https://app.tovek.io/ask'].forEach(function (src) {
          var f = document.createElement('iframe');
          f.onload = function () { loaded.push(src); if (loaded.length == 2) post('frames-loaded', {loaded: loaded}); };
          f.src = src;
          document.body.appendChild(f);
        });
        """))
        with start([shell_binary(), "https://app.tovek.io/app/prompt"]) as app:
            loaded = result_data(plat.wait_result("frames-loaded", since=since, timeout=40))
            shown = {r["data"]["host"] for r in plat.results("refusal-shown", since=since)}
            log = app.stderr
        self.assertCountEqual(loaded["loaded"], ["https://evil.example/ask", "https://app.tovek.io/ask"])
        self.assertEqual(shown, {"evil.example", "app.tovek.io"})
        self.assertIn("password prompt refused: evil.example:443\n", log)
        self.assertIn("password prompt refused: app.tovek.io:443\n", log)


# Reports what became of a frame and a fetch of `target` (a frame the engine refuses is never
# created or keeps its empty first document; a no-cors fetch it refuses rejects, one it lets
# through resolves), then tries to send the window there: "<tag>-stayed" when the page is still
# here after that, "<tag>-left" when it was unloaded.
REACH_PROBE = """
function frameProbe(src) {
  return new Promise(function (resolve) {
    var f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    if (f.contentWindow === null) return resolve('refused');
    // A frame still on its first, empty document is the page's own origin; one that loaded
    // another origin's document is closed to it.
    function settle() {
      var own;
      try { own = !!f.contentDocument; } catch (e) { own = false; }
      resolve(own ? 'refused' : 'loaded');
    }
    f.onload = settle;
    setTimeout(settle, 3000);
  });
}
function fetchProbe(src) {
  return fetch(src, {mode: 'no-cors'}).then(function () { return 'loaded'; }, function () { return 'refused'; });
}
(async function () {
  var q = new URLSearchParams(location.search), tag = q.get('tag'), target = q.get('target');
  post(tag + '-loads', {frame: await frameProbe(target), fetch: await fetchProbe(target)});
  var stayed = false;
  window.addEventListener('pagehide', function () { if (!stayed) post(tag + '-left', {}); });
  location.href = target;
  setTimeout(function () { stayed = true; post(tag + '-stayed', {}); }, 1500);
})();
"""

LOCAL = "tovek://localhost/index.html"


class LocalScheme(unittest.TestCase):
    maxDiff = None

    def reach(self, plat, host, tag, target):
        """What a page on `host` in the main window could do with `target`. A foreign page gets
        there the way a user would: the panel page sends the window to it."""
        since = plat.mark()
        probe = f"https://{host}/probe?" + urllib.parse.urlencode({"tag": tag, "target": target})
        plat.page("/app/go", fixture_page(f"location.href = {probe!r};"))
        with start([shell_binary(), probe if host == "app.tovek.io" else "https://app.tovek.io/app/go"]):
            def ended():
                done = [k for k in ("stayed", "left") if plat.results(f"{tag}-{k}", since=since)]
                return done or None
            top = wait_until(ended, 40, f"the probe {tag} to end")
            loads = result_data(plat.results(f"{tag}-loads", since=since)[0])
        return dict(loads, top=top[0])

    def test_remote_pages_cannot_reach_the_local_scheme(self):
        plat = Platform()
        plat.page("/target", "<p>another site</p>", host="other.test")
        plat.route("/to-local", host="evil.example", status=302, headers={"Location": LOCAL})
        for host in ("app.tovek.io", "evil.example"):
            plat.page("/probe", fixture_page(REACH_PROBE), host=host)
        rows = {  # (page's host, target)
            "panel page, local address": ("app.tovek.io", LOCAL),
            "foreign page, local address": ("evil.example", LOCAL),
            "panel page, redirect to it": ("app.tovek.io", "https://evil.example/to-local"),
            "foreign page, redirect to it": ("evil.example", "https://evil.example/to-local"),
            # The same probe sees another site load, so a refusal above is the engine's.
            "foreign page, another site": ("evil.example", "https://other.test/target"),
        }
        seen = {what: self.reach(plat, host, f"row{i}", target) for i, (what, (host, target)) in enumerate(rows.items())}
        refused = {"frame": "refused", "fetch": "refused", "top": "stayed"}
        self.assertEqual(seen, {
            "panel page, local address": refused, "foreign page, local address": refused,
            "panel page, redirect to it": refused, "foreign page, redirect to it": refused,
            "foreign page, another site": {"frame": "loaded", "fetch": "loaded", "top": "left"}})


if __name__ == "__main__":
    unittest.main()
