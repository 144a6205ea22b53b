"""The shared sign-in as the platform's other desktop shells see it, for scenarios:
secret-tool reads and writes the shared item, and a held device.lock."""

import json
import os
import subprocess
import tempfile
import threading
import unittest

from harness import Platform

SERVICE = "io.tovek.desktop.signin"
ITEM = ["service", SERVICE, "username", "shared", "target", "default"]
LOG_PREFIX = "[tovek-signin] "


def store_bytes(data):
    subprocess.run(["secret-tool", "store", "--label=other shell", *ITEM, "application", "other-shell"],
                   input=data, check=True)


def store_text(text):
    store_bytes(text.encode())


def item_count():
    """How many items the shared entry's lookup finds, readable or not."""
    r = subprocess.run(["secret-tool", "search", "--all", *ITEM], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    return r.stdout.count(b"\nlabel = ")


def store_record(user="u-1", token="other-refresh-token-0123456789"):
    store_text(json.dumps({"v": 1, "user_id": user, "refresh_token": token, "updated_at": 1},
                          separators=(",", ":")))


def stored_text():
    r = subprocess.run(["secret-tool", "lookup", *ITEM], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout.decode() if r.returncode == 0 else None


def stored():
    text = stored_text()
    return json.loads(text) if text is not None else None


def clear_store():
    subprocess.run(["secret-tool", "clear", *ITEM], stderr=subprocess.DEVNULL)


def signin_lines(text):
    """The sign-in log lines of a program's stderr, without their prefix."""
    return [line[len(LOG_PREFIX):] for line in text.splitlines() if line.startswith(LOG_PREFIX)]


class HeldLock:
    """device.lock as a live holder in another process keeps it: present and fresh."""

    def __init__(self, directory):
        os.makedirs(directory, exist_ok=True)
        self.path = os.path.join(directory, "device.lock")
        self.stop = threading.Event()

    def __enter__(self):
        with open(self.path, "w") as f:
            f.write("1\n")
        self.thread = threading.Thread(target=self._touch, daemon=True)
        self.thread.start()
        return self

    def _touch(self):
        while not self.stop.wait(1.0):
            os.utime(self.path)

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        os.unlink(self.path)


class SigninScenario(unittest.TestCase):
    """A scenario with an empty shared item, its own sign-in directory (`self.dir`) and a
    mark in the stand-in platform's history (`self.since`)."""

    clear_platform = True  # forget earlier tests' routes, requests and results

    def setUp(self):
        self.plat = Platform()
        if self.clear_platform:
            self.plat.clear()
        self.since = self.plat.mark()
        clear_store()
        self.addCleanup(clear_store)
        self.dir = tempfile.mkdtemp(prefix="signin-")
