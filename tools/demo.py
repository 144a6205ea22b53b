#!/usr/bin/env python3
"""Shows the shell working without the platform's network: inside the test sandbox it starts
the shell against the stand-in platform, waits for the panel page, prints what the window shows
and saves a screenshot. Run as: tests/sandbox/sandbox --display --platform -- tools/demo.py [OUT.png]"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/tovek-demo.png"
binary = os.environ.get("SHELL_BINARY") or os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "..", "build", "src", "tovek-automation")
platform = harness.Platform()
with harness.start([binary]) as app:
    loaded = platform.wait_result("panel-loaded", timeout=30)["data"]
    window = app.window()
    window.wait_for(lambda w: w.maximized, what="the maximized main window")
    print(f"window title: {window.title}")
    print(f"maximized:    {window.maximized}")
    print(f"page loaded:  {loaded['href']}")
    print(f"page sees:    __TV_PANEL_URL={loaded['__TV_PANEL_URL']!r} __TV_BOOT_LANG={loaded['__TV_BOOT_LANG']!r}")
    harness.screenshot(out)
    print(f"screenshot:   {out}")
