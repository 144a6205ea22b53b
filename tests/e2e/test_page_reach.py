"""What pages can start beyond their own document, in the real shell: downloads, password
prompts and the shell's local scheme. Foreign pages and frames reach neither the user's
files nor the screen; the panel's own downloads land under a free name."""

import os
import unittest
import urllib.parse

from harness import Platform, fixture_page, result_data, shell_binary, start, wait_until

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
        }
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

    def test_no_download_folder_saves_nothing(self):
        self.plat.route("/own", host="app.tovek.io", headers={
            "Content-Type": ATTACHMENT, "Content-Disposition": 'attachment; filename="own.txt"'}, body="own")
        config = os.environ["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/"\n')  # the user-dirs way of saying "none"
        before = sorted(os.listdir(self.home))
        self.run_panel("var f = document.createElement('iframe'); f.src = 'https://app.tovek.io/own';"
                       "document.body.appendChild(f);", ["download refused: https://app.tovek.io/own"])
        self.assertEqual(sorted(os.listdir(self.home)), before)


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
# created; a no-cors fetch it refuses rejects, one it lets through resolves), then tries to send
# the window there: "<tag>-stayed" when the page is still here after that, "<tag>-left" when it
# was unloaded. A page that stays goes on to `next`.
REACH_PROBE = """
function frameProbe(src) {
  return new Promise(function (resolve) {
    var f = document.createElement('iframe');
    f.onload = function () { resolve('loaded'); };
    f.src = src;
    document.body.appendChild(f);
    if (f.contentWindow === null) resolve('refused');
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
  setTimeout(function () {
    stayed = true;
    post(tag + '-stayed', {href: location.href});
    if (q.get('next')) setTimeout(function () { location.href = q.get('next'); }, 300);
  }, 1500);
})();
"""

LOCAL = "tovek://localhost/index.html"


def probe_address(host, tag, target, next_address=None):
    query = urllib.parse.urlencode({"tag": tag, "target": target, **({"next": next_address} if next_address else {})})
    return f"https://{host}/probe?{query}"


class LocalScheme(unittest.TestCase):
    def test_remote_pages_cannot_reach_the_local_scheme(self):
        plat = Platform()
        since = plat.mark()
        plat.page("/target", "<p>another site</p>", host="other.test")
        for host in ("app.tovek.io", "evil.example"):
            plat.page("/probe", fixture_page(REACH_PROBE), host=host)
        # The panel page probes, then the foreign page; last the same probe against another site
        # shows that a load and a departure are seen.
        control = probe_address("evil.example", "control", "https://other.test/target")
        foreign = probe_address("evil.example", "foreign", LOCAL, control)
        panel = probe_address("app.tovek.io", "panel", LOCAL, foreign)
        with start([shell_binary(), panel]):
            plat.wait_result("control-left", since=since, timeout=60)
            seen = {}
            for tag in ("panel", "foreign", "control"):
                loads = plat.results(tag + "-loads", since=since)
                seen[tag] = dict(result_data(loads[0]) if loads else {},
                                 top=sorted(kind for kind in ("stayed", "left")
                                            if plat.results(f"{tag}-{kind}", since=since)))
        refused = {"frame": "refused", "fetch": "refused", "top": ["stayed"]}
        self.assertEqual(seen, {"panel": refused, "foreign": refused,
                                "control": {"frame": "loaded", "fetch": "loaded", "top": ["left"]}})


if __name__ == "__main__":
    unittest.main()
