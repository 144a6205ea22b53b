"""Window control and further windows from the panel page, seen from outside the
process: sizes and their limits, full screen, frames, labels and default titles."""

import unittest

from harness import Platform, Timeout, fixture_page, result_data, shell_binary, start, wait_until, work_area

# The page runs the commands that the test sends it, one message a time, and posts each reply;
# the step "page" answers what the page itself sees: its inner size and the window's state.
DRIVER = """
var shell = window.__TOVEK_SHELL__;
var next = 0;
var run = new URLSearchParams(location.search).get('run');
async function page() {
  return {inner: [innerWidth, innerHeight],
          maximized: await shell.core.invoke('plugin:window|is_maximized', {}),
          fullscreen: await shell.core.invoke('plugin:window|is_fullscreen', {})};
}
async function poll() {
  var r = await fetch('/__steps/' + run + '/' + next, {cache: 'no-store'});
  if (r.status === 200) {
    var step = await r.json();
    var out;
    try { out = {ok: true, value: step.command === 'page' ? await page()
                                                          : await shell.core.invoke(step.command, step.args)}; }
    catch (e) { out = {ok: false, error: e}; }
    post('step-' + next, out);
    next++;
  }
  setTimeout(poll, 50);
}
poll();
"""


# "size" arguments and the inner size they give; the last is raised to 320 by 240, then to the
# main window's own minimum.
SIZES = (({}, (1280, 800)), ({"width": 800, "height": 600}, (800, 600)),
         ({"width": 1000, "height": 500}, (1000, 500)), ({"width": 100, "height": 50}, (480, 360)))
# The states that "size" starts from, with the operation that enters each.
START_STATES = {"maximized": "maximize", "full screen": "fullscreen", "normal": None}


class DriverTest(unittest.TestCase):
    """The shell on the driver page, with `env` added to its environment."""
    env = {}

    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()
        self.steps = 0
        self.plat.page("/app/driver", fixture_page(DRIVER), prefix=True)
        # Steps are asked for under this run's own path: routes outlive a test.
        self.run_id = self.since
        self.app = start([shell_binary(), f"https://app.tovek.io/app/driver?run={self.run_id}"],
                         extra_env=self.env)
        self.addCleanup(self.app.stop)

    def send(self, command, args=None):
        n = self.steps
        self.steps += 1
        self.plat.json_reply(f"/__steps/{self.run_id}/{n}", {"command": command, "args": args or {}}, method="GET")
        return n

    def call(self, command, args=None):
        n = self.send(command, args)
        return result_data(self.plat.wait_result(f"step-{n}", since=self.since))

    def window_op(self, op, **args):
        self.assertEqual(self.call("tovek_window_ctl", {"op": op, **args}), {"ok": True, "value": None})

    def size_from_every_state(self):
        """ "size" with each size of the table from each start state; a subclass waits for the
        state (wait_state) and for the size (wait_sized) as it sees them."""
        for start_state, op in START_STATES.items():
            for args, size in SIZES:
                with self.subTest(start=start_state, args=args):
                    if op:
                        self.window_op(op)
                        self.wait_state(start_state)
                    else:
                        # Another size first, so that a window still placed for its old size would show.
                        self.window_op("size", width=600, height=400)
                        self.wait_sized((600, 400))
                    self.window_op("size", **args)
                    self.wait_sized(size)


class WindowTest(DriverTest):
    """The main window under X; sizes are logical pixels, which X reports times `scale`."""
    scale = 1

    def setUp(self):
        self.env = {"GDK_SCALE": str(self.scale)} if self.scale != 1 else {}
        super().setUp()
        self.main = self.app.window(title="Automation")
        self.main.wait_for(lambda w: w.maximized, what="the maximized main window")

    def inner_size(self, window):
        geometry = window.geometry  # none while the window is being remapped
        return geometry[2:] if geometry else None

    def device(self, size):
        return tuple(v * self.scale for v in size)

    def placement(self, window):
        """The window's inner size, and how far its frame is from where it belongs on the work
        area, on each axis: centred when the frame fits, else starting where the area starts."""
        geometry, frame, area = window.geometry, window.frame_extents, work_area()
        if not geometry or not frame or not area or window.maximized or window.fullscreen:
            return None
        x, y, width, height = geometry
        left, right, top, bottom = frame

        def off(start, length, area_start, area_length):
            if length > area_length:
                return start - area_start
            return start + length / 2 - (area_start + area_length / 2)
        return ((width, height), (off(x - left, width + left + right, area[0], area[2]),
                                  off(y - top, height + top + bottom, area[1], area[3])))

    def wait_state(self, state):
        self.main.wait_for(lambda w: w.maximized if state == "maximized" else w.fullscreen, what=state)

    def wait_sized(self, size):
        """Waits for a normal window of this inner size, in its place on the work area."""
        seen = []
        size = self.device(size)

        def centred():
            seen[:] = [self.placement(self.main)]
            return seen[0] and seen[0][0] == size and max(map(abs, seen[0][1])) <= 2
        try:
            wait_until(centred, 10, f"a centred window of {size}")
        except Timeout:
            self.fail(f"not a centred normal window of {size}: size and offset from its place {seen[0]}")


class SizeTable:
    """The sizes and places of "size"; run at each scale."""

    def test_size_centres_the_window_for_its_new_size(self):
        # At scale 2 the larger ones do not fit the work area and start at its top left corner.
        self.size_from_every_state()

    def test_size_leaves_maximized_and_keeps_to_the_limits(self):
        # 100 by 50 is raised to 320 by 240, which the main window's own minimum raises further.
        for args, size in (({}, (1280, 800)), ({"width": 100, "height": 50}, (480, 360)),
                           ({"width": 1000.4, "height": 600}, (1000, 600))):
            with self.subTest(args=args):
                self.assertEqual(self.call("tovek_window_ctl", {"op": "size", **args}), {"ok": True, "value": None})
                self.main.wait_for(lambda w: not w.maximized and self.inner_size(w) == self.device(size),
                                   what=f"the main window at {size}")


class WindowControl(SizeTable, WindowTest):
    def test_operations_and_their_failures(self):
        self.assertEqual(self.call("tovek_window_ctl", {"op": "Size"}),
                         {"ok": False, "error": "tovek_window_ctl: unknown op"})
        self.assertEqual(self.call("tovek_window_ctl", {"op": ""}),
                         {"ok": False, "error": "tovek_window_ctl: unknown op"})
        self.assertEqual(self.call("tovek_window_ctl", {"op": "close", "width": "wide"}), {
            "ok": False,
            "error": "invalid args `width` for command `tovek_window_ctl`: invalid type: string \"wide\", expected f64"})
        self.assertTrue(self.app.running())
        self.assertEqual(self.call("tovek_window_ctl", {"op": "fullscreen"}), {"ok": True, "value": None})
        self.main.wait_for(lambda w: w.fullscreen, what="full screen")
        self.assertEqual(self.call("tovek_window_ctl", {"op": "size"}), {"ok": True, "value": None})
        self.main.wait_for(lambda w: not w.fullscreen and not w.maximized, what="a normal window")
        self.assertEqual(self.call("tovek_window_ctl", {"op": "maximize"}), {"ok": True, "value": None})
        self.main.wait_for(lambda w: w.maximized, what="maximized again")
        # The reply to "close" has no page left to reach; the application ends with its last window.
        self.send("tovek_window_ctl", {"op": "close"})
        self.assertEqual(self.app.wait(10), 0)

    def test_further_windows_by_label(self):
        url = "https://app.tovek.io/app/driver?further"
        self.assertEqual(self.call("tovek_open_window", {"url": url, "label": "my window!",
                                                         "width": 200, "height": 100}),
                         {"ok": True, "value": None})
        further = self.app.window(title="توویک")
        wait_until(lambda: self.inner_size(further) == (480, 360), 10, "a further window of 480 by 360")
        # The same label again shows that window and opens none.
        self.assertEqual(self.call("tovek_open_window", {"url": url, "label": "mywindow", "title": "Other"}),
                         {"ok": True, "value": None})
        self.assertEqual(self.call("tovek_open_window", {"url": url, "label": "main"}), {"ok": True, "value": None})
        self.assertEqual(sorted(w.title for w in self.app.windows() if w.is_toplevel() and w.title
                                and w.title != "Tovek-automation"), sorted(["Automation", "توویک"]))
        before = len(self.app.windows())
        self.assertEqual(self.call("tovek_open_window", {"url": url, "label": "x", "title": ""}),
                         {"ok": True, "value": None})
        untitled = wait_until(lambda: len(self.app.windows()) > before and
                              [w for w in self.app.windows() if w.title not in ("Automation", "توویک")
                               and w.title != "Tovek-automation"], 10, "one more window")
        self.assertIn(untitled[0].title, ("", None))
        self.assertEqual(self.call("tovek_open_window", {"url": "https://app.tovek.io:8443/app/driver"}),
                         {"ok": True, "value": None})
        self.app.window(title="توویک")
        self.assertEqual(self.call("tovek_open_window", {"url": "/app/x"}),
                         {"ok": False, "error": "tovek_open_window: bad address"})


class WindowControlAtScale2(SizeTable, WindowTest):
    scale = 2


if __name__ == "__main__":
    unittest.main()
