#!/usr/bin/env python3
"""Start-up benchmark: the shell against WebKitGTK's MiniBrowser on the same page.

    bench/startup/run.py [--runs N] [--shell PATH] [--reference PATH] [--settle S] [--json FILE]

Runs inside one sandbox (it enters one itself when needed): the stand-in
platform serves the stand-in panel page, and both programs are started in turn,
N times each after one untimed warm-up each. For every run it measures
  - load time: from just before the process is spawned to the end of the page's
    load event, as the page reports it (performance.timeOrigin + loadEventEnd,
    both wall-clock milliseconds on this machine); the time the platform
    received that report is shown too;
  - peak memory: the sum of VmHWM (peak resident set) over the program and all
    its descendants (WebKit's web and network processes), sampled every 20 ms
    until `--settle` seconds after the load.
It prints the medians and the ratios shell/reference. Targets: load time at most
1.05x, memory at most 1.10x. Without a shell (no --shell, no SHELL_BINARY), the
reference is measured against itself, which shows the method's own noise.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SANDBOX = os.path.join(ROOT, "tests", "sandbox", "sandbox")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402

TIME_TARGET = 1.05
MEMORY_TARGET = 1.10
WEBKIT_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def maximize_reference_windows():
    """The shell opens maximized; the reference gets the same screen area
    through an openbox rule, so both render the same number of pixels."""
    src = "/etc/xdg/openbox/rc.xml"
    if not os.path.exists(src):
        return False
    with open(src) as f:
        rc = f.read()
    rule = '<application class="MiniBrowser"><maximized>yes</maximized></application>'
    rc = rc.replace("<applications>", "<applications>" + rule, 1)
    conf = os.path.join(os.environ["XDG_CONFIG_HOME"], "openbox")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "rc.xml"), "w") as f:
        f.write(rc)
    return subprocess.run(["openbox", "--reconfigure"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def tree_hwm(pid, peaks, names):
    """Records each process's latest VmHWM (a running maximum by itself)."""
    for p in [pid] + harness.descendants(pid):
        kb = harness.proc_status(p, "VmHWM")
        if kb is not None:
            peaks[p] = max(peaks.get(p, 0), kb)
            if p not in names:
                try:
                    with open(f"/proc/{p}/comm") as f:
                        names[p] = f.read().strip()
                except OSError:
                    names[p] = "?"


def one_run(platform, argv, profile, settle, timeout=60.0):
    # Each program keeps its own profile across its runs, as a user's would:
    # the warm-up run fills its caches (GStreamer's registry among them).
    home = os.path.join(os.environ["TMPDIR"], f"profile-{profile}")
    dirs = {"HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", "XDG_DATA_HOME": f"{home}/.local/share",
            "XDG_CACHE_HOME": f"{home}/.cache"}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    since = platform.mark()
    found = {}

    def wait():
        try:
            found["result"] = platform.wait_result("panel-loaded", timeout=timeout, since=since)
        except AssertionError as e:
            found["error"] = str(e)

    waiter = threading.Thread(target=wait, daemon=True)
    waiter.start()
    peaks, names = {}, {}
    prog = harness.start(argv, extra_env={**WEBKIT_ENV, **dirs})
    spawned = prog.started
    try:
        settle_end = None
        while True:
            tree_hwm(prog.pid, peaks, names)
            if settle_end is None and not waiter.is_alive():
                if "error" in found:
                    raise RuntimeError(f"{argv[0]}: {found['error']}\n{prog.stderr}")
                settle_end = time.monotonic() + settle
            if settle_end is not None and time.monotonic() >= settle_end:
                break
            if not prog.running():
                raise RuntimeError(f"{argv[0]} exited ({prog.returncode}) early:\n{prog.stderr}")
            time.sleep(0.02)
    finally:
        prog.stop()
    data = found["result"]["data"]
    load_end = (data["time_origin"] + data["load_event_end"]) / 1000.0
    return {"load_s": load_end - spawned, "received_s": found["result"]["time"] - spawned,
            "memory_kib": sum(peaks.values()), "processes": len(peaks),
            "by_process": {f"{names[p]}[{p}]": kb for p, kb in peaks.items()}}


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--shell", default=os.environ.get("SHELL_BINARY") or None)
    ap.add_argument("--reference", default=None, help="MiniBrowser by default")
    ap.add_argument("--settle", type=float, default=1.0)
    ap.add_argument("--json", help="write every run's numbers here")
    a = ap.parse_args()

    if not os.environ.get("SANDBOX_CONTROL"):
        os.execv(SANDBOX, [SANDBOX, "--keyring", "--display", "--platform", "--",
                           sys.executable, os.path.realpath(__file__), *sys.argv[1:]])

    reference = a.reference or harness.minibrowser()
    if a.shell:
        subject_name, subject = "shell", [a.shell]
    else:
        subject_name, subject = "MiniBrowser (as stand-in shell)", [reference, harness.PANEL_ADDRESS]
    ref = [reference, harness.PANEL_ADDRESS]
    maximized = maximize_reference_windows()

    platform = harness.Platform()
    print(f"start-up benchmark: {a.runs} runs each, alternating; page {harness.PANEL_ADDRESS}")
    print(f"  subject:   {' '.join(subject)}")
    print(f"  reference: {' '.join(ref)}{' (maximized by the window manager)' if maximized else ''}")
    one_run(platform, subject, "subject", a.settle)
    one_run(platform, ref, "reference", a.settle)
    runs = {"subject": [], "reference": []}
    for i in range(a.runs):
        for kind, argv in (("subject", subject), ("reference", ref)):
            r = one_run(platform, argv, kind, a.settle)
            runs[kind].append(r)
            if i == 0:
                print(f"  {kind} processes: " + ", ".join(
                    f"{n} {kb / 1024:.0f} MiB" for n, kb in r["by_process"].items()))
            print(f"  {kind:9} #{i + 1}: load {r['load_s'] * 1000:7.1f} ms "
                  f"(report received {r['received_s'] * 1000:7.1f} ms)  "
                  f"peak memory {r['memory_kib'] / 1024:7.1f} MiB in {r['processes']} processes",
                  flush=True)

    s, rf = runs["subject"], runs["reference"]
    t_ratio = median(s, "load_s") / median(rf, "load_s")
    m_ratio = median(s, "memory_kib") / median(rf, "memory_kib")
    print()
    print(f"{'median':22} {'load (ms)':>10} {'received (ms)':>14} {'peak memory (MiB)':>18}")
    for name, rr in ((subject_name, s), ("MiniBrowser", rf)):
        print(f"{name[:22]:22} {median(rr, 'load_s') * 1000:10.1f} {median(rr, 'received_s') * 1000:14.1f} "
              f"{median(rr, 'memory_kib') / 1024:18.1f}")
    print(f"ratio subject/reference: load {t_ratio:.3f} (target <= {TIME_TARGET}: "
          f"{'met' if t_ratio <= TIME_TARGET else 'NOT met'}), memory {m_ratio:.3f} "
          f"(target <= {MEMORY_TARGET}: {'met' if m_ratio <= MEMORY_TARGET else 'NOT met'})")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"subject": subject, "reference": ref, "runs": runs,
                       "load_ratio": t_ratio, "memory_ratio": m_ratio}, f, indent=1)


if __name__ == "__main__":
    main()
