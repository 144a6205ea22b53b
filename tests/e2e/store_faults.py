"""Faults of the Secret Service for the sign-in scenarios: the sandbox's gnome-keyring-daemon
stopped (SIGSTOP) or killed, and a session bus of its own on which the Secret Service is due
to start on demand but never answers."""

import contextlib
import os
import signal
import subprocess
import tempfile

from harness import processes_named


def keyring_daemon():
    pids = processes_named("gnome-keyring-d")
    if not pids:
        raise AssertionError("no gnome-keyring-daemon in the sandbox")
    return pids[0]


@contextlib.contextmanager
def keyring_stopped():
    pid = keyring_daemon()
    os.kill(pid, signal.SIGSTOP)
    try:
        yield {}
    finally:
        os.kill(pid, signal.SIGCONT)


@contextlib.contextmanager
def keyring_killed():
    os.kill(keyring_daemon(), signal.SIGKILL)
    yield {}


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir={dir}</listen><auth>EXTERNAL</auth>
<servicedir>{dir}/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
"""

# The Secret Service is started on demand and never comes up: calls wait for the bus's own
# activation time-out.
SILENT_SERVICE = "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 600\n"


@contextlib.contextmanager
def silent_bus():
    """A session bus of its own whose Secret Service never answers; yields the environment."""
    d = tempfile.mkdtemp(prefix="silent-bus-", dir=os.environ.get("SANDBOX_DIR"))
    os.makedirs(os.path.join(d, "services"))
    with open(os.path.join(d, "services", "org.freedesktop.secrets.service"), "w") as f:
        f.write(SILENT_SERVICE)
    conf = os.path.join(d, "bus.conf")
    with open(conf, "w") as f:
        f.write(BUS_CONFIG.format(dir=d))
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        yield {"DBUS_SESSION_BUS_ADDRESS": address}
    finally:
        bus.kill()
        bus.wait()
        bus.stdout.close()


FAULTS = [("daemon stopped", keyring_stopped), ("silent bus", silent_bus)]
