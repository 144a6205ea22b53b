"""The sandbox itself: WebKitGTK (MiniBrowser) trusts the test CA, resolves the
panel host to the stand-in platform, loads the stand-in panel and reports back."""

import os
import unittest

import harness


class SandboxSmoke(unittest.TestCase):
    def setUp(self):
        self.platform = harness.Platform()
        self.since = self.platform.mark()

    def test_minibrowser_loads_the_standin_panel_over_trusted_tls(self):
        env = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
        with harness.start([harness.minibrowser(), harness.PANEL_ADDRESS], extra_env=env) as browser:
            loaded = self.platform.wait_result("panel-loaded", timeout=60, since=self.since)
            self.assertEqual(loaded["data"]["href"], harness.PANEL_ADDRESS)
            self.assertEqual(loaded["host"], "app.tovek.io")
            self.assertEqual(loaded["origin"], "https://app.tovek.io")
            # A plain browser sets none of the shell's page globals.
            self.assertIsNone(loaded["data"]["__TV_PANEL_URL"])

            (page,) = self.platform.requests(path="/app/automation", host="app.tovek.io",
                                             since=self.since)
            self.assertEqual(page["method"], "GET")
            self.assertEqual(page["path"], "/app/automation?standalone=1&sv=1.0.0.6")
            self.assertEqual(page["port"], 443)

            win = browser.window(timeout=30)
            self.assertEqual(win.pid, browser.pid)
            win.wait_for(lambda w: "Stand-in panel" in (w.title or ""), what="the page title")
            self.assertIsNotNone(win.wm_class)
            shot = harness.screenshot(os.path.join(os.environ["SANDBOX_DIR"], "screen.png"))
            self.assertEqual((shot.width, shot.height), (1920, 1080))

    def test_fixture_pages_routes_beacons_and_titles(self):
        env = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
        title = "توویک \"fixture\" ✓"
        self.platform.page("/fixture", harness.fixture_page(
            "fetch('/nowhere').then(function (r) { post('fixture', {status: r.status}); });"
            "navigator.sendBeacon('https://other.test/__result', JSON.stringify({name: 'beacon'}));",
            title="توویک &quot;fixture&quot; ✓"), host="a.b.tovek.io")
        with harness.start([harness.minibrowser(), "https://a.b.tovek.io/fixture"],
                           extra_env=env) as browser:
            result = self.platform.wait_result("fixture", timeout=60, since=self.since)
            win = browser.window(timeout=30)
            win.wait_for(lambda w: w.title == title, what="the non-ASCII page title")
            beacon = self.platform.wait_result("beacon", timeout=30, since=self.since)
        self.assertEqual(result["data"]["status"], 404)
        self.assertEqual(result["host"], "a.b.tovek.io")
        self.assertEqual((beacon["host"], beacon["origin"]), ("other.test", "https://a.b.tovek.io"))


if __name__ == "__main__":
    unittest.main()
