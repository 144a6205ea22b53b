"""The page globals and the page script in the real shell: what the first inline
script sees, and the launcher guard's bounce limit."""

import contextlib
import os
import time
import unittest

from harness import result_data, Platform, fixture_page, shell_binary, start, wait_until

GLOBALS_JS = """
post('globals', {panel_url: window.__TV_PANEL_URL === undefined ? null : window.__TV_PANEL_URL,
                 boot_lang: window.__TV_BOOT_LANG === undefined ? null : window.__TV_BOOT_LANG,
                 desktop: window.__TOVEK_DESKTOP__ === true, guard: window.__TV_SCOPE_GUARD__ === true,
                 scope_target: typeof window.__tvScopeTarget});
"""


def env_with(**values):
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(values)
    return env


class PageGlobals(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()

    def test_first_inline_script_sees_the_globals(self):
        self.plat.page("/app/globals", fixture_page(GLOBALS_JS), prefix=True)
        for argument, lang, boot in (("https://app.tovek.io/app/globals?q=1", "de_DE.UTF-8", "de"),
                                     ("HTTPS://APP.TOVEK.IO/app/globals", "C.UTF-8", "")):
            with self.subTest(argument=argument):
                since = self.plat.mark()
                with start([shell_binary(), argument], env=env_with(LANG=lang)):
                    seen = result_data(self.plat.wait_result("globals", since=since))
                self.assertEqual(seen, {"panel_url": argument, "boot_lang": boot, "desktop": True,
                                        "guard": True, "scope_target": "function"})

    def test_blanks_around_the_start_argument_are_dropped(self):
        self.plat.page("/app/blanks", fixture_page(
            "post('blanks', {panel_url: window.__TV_PANEL_URL, href: location.href});"), prefix=True)
        page = "https://app.tovek.io/app/blanks?c="
        # The argument, then the address the shell keeps; every one loads its platform page.
        cases = [(" " + page + "space", page + "space"),
                 ("\t" + page + "tab", page + "tab"),
                 ("\n" + page + "line-feed", page + "line-feed"),
                 (page + "trailing ", page + "trailing"),
                 ("ht\ttps://app.tovek.io/app/blanks?c=inner-tab", "ht\ttps://app.tovek.io/app/blanks?c=inner-tab")]
        with contextlib.ExitStack() as shells:
            for argument, _ in cases:
                shells.enter_context(start([shell_binary(), argument], env=env_with(TOVEK_SHARED_SIGNIN="0")))
            seen = wait_until(lambda: len(self.plat.results("blanks", since=self.since)) >= len(cases)
                              and self.plat.results("blanks", since=self.since), 60, "every page")
        by_address = {r["data"]["panel_url"]: r["data"]["href"] for r in seen}
        self.assertEqual(by_address, {kept: page + kept.rpartition("=")[2] for _, kept in cases})

    def test_launcher_page_bounces_back_three_times_then_stays(self):
        # The panel page strays onto the launcher at once; the guard sends it back.
        self.plat.page("/app/automation", fixture_page("location.href = '/';"), prefix=True)
        self.plat.page("/", fixture_page(
            "window.addEventListener('load', function () {"
            "  post('launcher-shown', {href: location.href, top: window.top === window}); });"))
        with start([shell_binary()]):
            launcher = lambda: self.plat.requests(path="/", host="app.tovek.io", since=self.since)
            wait_until(lambda: len(launcher()) >= 4, 40, "four visits to the launcher page")
            time.sleep(2)  # a fifth bounce would come within this
            shown = result_data(self.plat.results("launcher-shown", since=self.since)[-1])
            self.assertEqual(shown, {"href": "https://app.tovek.io/", "top": True})
            panel = self.plat.requests(path="/app/automation", host="app.tovek.io", prefix=True, since=self.since)
            self.assertEqual(len(launcher()), 4)
            self.assertEqual(len(panel), 4)

    def test_guard_does_nothing_in_a_child_frame(self):
        self.plat.page("/", fixture_page(
            "window.addEventListener('load', function () {"
            "  post('frame-launcher', {href: location.href, top: window.top === window,"
            "                          guard: window.__TV_SCOPE_GUARD__ === true}); });"))
        self.plat.page("/app/automation", fixture_page("", body='<iframe src="/"></iframe>'), prefix=True)
        with start([shell_binary()]):
            seen = result_data(self.plat.wait_result("frame-launcher", since=self.since))
            self.assertEqual(seen, {"href": "https://app.tovek.io/", "top": False, "guard": False})
            # The top frame stays on the panel page.
            panel = self.plat.requests(path="/app/automation", host="app.tovek.io", prefix=True, since=self.since)
            self.assertEqual(len(panel), 1)


if __name__ == "__main__":
    unittest.main()
