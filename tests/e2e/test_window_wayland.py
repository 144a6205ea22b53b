"""Window sizes under a Wayland compositor (headless weston), where GTK draws the title bar
inside the window itself and a client can neither place its windows nor learn where they are.
Sizes are seen by the page itself: its inner size is what the commands promise."""

import os
import unittest

from harness import Timeout, fixture_page, wait_until
from test_window_ctl import DriverTest

POSITION_UNKNOWN = {"ok": False, "error": "window position not known on Wayland"}

# A page that reports its inner size whenever it changes; it needs no page command.
SIZE_REPORTER = """
var last = '';
setInterval(function () {
  var now = innerWidth + 'x' + innerHeight;
  if (now !== last) { last = now; post('further-size', {inner: [innerWidth, innerHeight]}); }
}, 100);
"""


class WaylandSizes(DriverTest):
    env = {"GDK_BACKEND": "wayland"}

    def setUp(self):
        if not os.environ.get("WAYLAND_DISPLAY"):
            raise unittest.SkipTest("no Wayland compositor: run inside `sandbox --wayland`")
        super().setUp()
        self.wait_page(lambda p: p["maximized"], "the maximized main window")

    def page(self):
        return self.call("page")["value"]

    def wait_page(self, check, what):
        seen = []

        def done():
            seen[:] = [self.page()]
            return check(seen[0])
        try:
            wait_until(done, 10, what)
        except Timeout:
            self.fail(f"not {what}: the page sees {seen[0]}")

    def wait_sized(self, size):
        self.wait_page(lambda p: tuple(p["inner"]) == size and not p["maximized"] and not p["fullscreen"],
                       f"a page of {size} in a normal window")

    def wait_state(self, state):
        self.wait_page(lambda p: p["maximized" if state == "maximized" else "fullscreen"], state)

    def test_size_gives_the_page_its_size_from_every_state(self):
        # Centring is a step that a Wayland client cannot take; its failure is not replied.
        self.size_from_every_state()

    def test_frame_on_and_off_keeps_the_page_size(self):
        self.window_op("size", width=1000, height=500)
        self.wait_sized((1000, 500))
        for op in ("frameless", "framed", "frameless", "framed"):
            with self.subTest(op=op):
                self.window_op(op)
                self.wait_page(lambda p: self.call("plugin:window|is_decorated")["value"] == (op == "framed")
                               and tuple(p["inner"]) == (1000, 500), f"a page of 1000 by 500 after {op}")

    def test_positions_are_not_made_up(self):
        # The compositor never tells a client where its window is.
        for state in ("maximized", "normal"):
            with self.subTest(state=state):
                if state == "normal":
                    self.window_op("size", width=800, height=600)
                    self.wait_sized((800, 600))
                self.assertEqual(self.call("plugin:window|inner_position"), POSITION_UNKNOWN)
                self.assertEqual(self.call("plugin:window|outer_position"), POSITION_UNKNOWN)
        self.assertEqual(self.call("plugin:window|inner_size")["value"], {"width": 800, "height": 600})

    def test_further_window_has_its_inner_size(self):
        self.plat.page("/app/sizes", fixture_page(SIZE_REPORTER))
        since = self.plat.mark()
        opened = self.call("tovek_open_window", {"url": "https://app.tovek.io/app/sizes",
                                                 "width": 200, "height": 100})
        self.assertEqual(opened, {"ok": True, "value": None})
        seen = []

        def sized():
            seen[:] = [r["data"]["inner"] for r in self.plat.results("further-size", since=since)][-1:]
            return seen == [[480, 360]]
        try:
            wait_until(sized, 10, "a further window of 480 by 360")
        except Timeout:
            self.fail(f"the further window's page last saw {seen}")


if __name__ == "__main__":
    unittest.main()
