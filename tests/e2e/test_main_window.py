"""The real shell in a real window: start address, title, maximized main window,
permission decisions and the WebKit environment defaults."""

import os
import unittest

import harness
from harness import result_data, PANEL_ADDRESS, PANEL_HOST, Platform, fixture_page, shell_binary, start, wait_until

PANEL_PATH = "/app/automation?standalone=1&sv=1.0.0.6"
LOCALE_VARS = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def shell_env(**values):
    """The sandbox environment without locale variables, plus `values` (None removes)."""
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARS}
    for k, v in values.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()

    def shell(self, *args, **env):
        return start([shell_binary(), *args], env=shell_env(**env))

    def test_opens_panel_address_maximized_with_title(self):
        for env, title in (({}, "Automation"), ({"LANG": "fa_IR.UTF-8"}, "خودکارساز")):
            with self.subTest(env=env):
                since = self.plat.mark()
                with self.shell(**env) as app:
                    request = self.plat.wait_request(path=PANEL_PATH, host=PANEL_HOST, since=since, timeout=30)
                    self.assertEqual(request["method"], "GET")
                    loaded = self.plat.wait_result("panel-loaded", since=since)
                    self.assertEqual(loaded["data"]["href"], PANEL_ADDRESS)
                    win = app.window()
                    win.wait_for(lambda w: w.maximized, what="the main window maximized")
                    self.assertEqual(win.title, title)
                    self.assertTrue(app.running())

    def test_first_argument_is_loaded_only_when_https_on_panel_host(self):
        self.plat.page("/app/other", fixture_page("post('other-loaded', {href: location.href});"),
                       prefix=True)
        self.plat.page("/app/automation", fixture_page("post('elsewhere', {href: location.href});"),
                       host="www.tovek.io", prefix=True)
        cases = [
            ("https://app.tovek.io/app/other?x=1#frag", "other-loaded", "https://app.tovek.io/app/other?x=1#frag"),
            ("HTTPS://APP.TOVEK.IO/app/other", "other-loaded", "https://app.tovek.io/app/other"),
            ("http://app.tovek.io/app/other", "panel-loaded", PANEL_ADDRESS),
            ("https://www.tovek.io/app/automation", "panel-loaded", PANEL_ADDRESS),
            ("not a url", "panel-loaded", PANEL_ADDRESS),
            ("--tovek-signout=now", "panel-loaded", PANEL_ADDRESS),
        ]
        for argument, result, href in cases:
            with self.subTest(argument=argument):
                since = self.plat.mark()
                with self.shell(argument):
                    loaded = self.plat.wait_result(result, since=since)
                    self.assertEqual(loaded["data"]["href"], href)

    def test_permission_requests_follow_the_start_host(self):
        probe = """
        var out = {};
        function done() { if ('geo' in out && 'notification' in out) post(NAME, out); }
        navigator.geolocation.getCurrentPosition(
            function () { out.geo = 'position'; done(); },
            function (e) { out.geo = e.code === 1 ? 'denied' : 'allowed'; done(); },
            {timeout: 3000});
        Notification.requestPermission().then(function (p) { out.notification = p; done(); });
        """
        self.plat.page("/app/perm", fixture_page(probe.replace("NAME", "'panel-perm'")))
        self.plat.page("/perm", fixture_page(probe.replace("NAME", "'foreign-perm'")), host="www.tovek.io")
        with self.shell("https://app.tovek.io/app/perm"):
            seen = result_data(self.plat.wait_result("panel-perm", since=self.since))
            self.assertEqual(seen, {"geo": "allowed", "notification": "denied"})
        since = self.plat.mark()
        # The same request from a page on another host is denied.
        self.plat.page("/app/go", fixture_page("location.href = 'https://www.tovek.io/perm';"))
        with self.shell("https://app.tovek.io/app/go"):
            seen = result_data(self.plat.wait_result("foreign-perm", since=since))
            self.assertEqual(seen, {"geo": "denied", "notification": "denied"})

    def test_webkit_defaults_set_only_when_absent(self):
        names = ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE")
        for given, expected in ((None, "1"), ("0", "0"), ("", "")):
            with self.subTest(given=given):
                since = self.plat.mark()
                with self.shell(**{n: given for n in names}) as app:
                    self.plat.wait_result("panel-loaded", since=since)
                    # The web process inherits the shell's environment as it was after start-up.
                    env = wait_until(lambda: web_process_env(app), 10, "the web process")
                    for name in names:
                        self.assertEqual(env.get(name), expected, name)


def web_process_env(app):
    for pid in app.descendants():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKitWebProcess" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                pairs = [e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e]
            return {k.decode(): v.decode() for k, v in pairs}
        except OSError:
            continue
    return None


if __name__ == "__main__":
    unittest.main()
