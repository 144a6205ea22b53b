#!/usr/bin/env python3
"""Shows the shell working without the platform's network: inside the test sandbox it starts
the shell against the stand-in platform, waits for the panel page, prints what the window shows
and saves a screenshot: to OUT.png when given, else to a fresh file in /tmp (the sandbox shares
/tmp; its TMPDIR is private and goes with it). Run as:
    tests/sandbox/sandbox --display --platform -- tools/demo.py [OUT.png]"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402



def fail(message):
    print(f"demo: {message}", file=sys.stderr)
    sys.exit(1)


def writable(path):
    """Whether the screenshot can be written to path, checked before the shell starts."""
    if os.path.exists(path):
        return os.path.isfile(path) and os.access(path, os.W_OK)
    return os.access(os.path.dirname(os.path.abspath(path)), os.W_OK | os.X_OK)


if len(sys.argv) > 1:
    out = sys.argv[1]
    if not writable(out):
        fail(f"cannot write the screenshot to {out}; name a file you may write, such as "
             f"tools/demo.py /tmp/my-demo.png, or give none for a fresh one in /tmp")
else:
    fd, out = tempfile.mkstemp(prefix="tovek-demo-", suffix=".png", dir="/tmp")
    os.close(fd)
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
    try:
        harness.screenshot(out)
    except OSError as e:
        fail(f"cannot write the screenshot to {out}: {e.strerror}")
    print(f"screenshot:   {out}")
