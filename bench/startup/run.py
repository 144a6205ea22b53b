#!/usr/bin/env python3
"""Start-up benchmark: the shell against WebKitGTK's MiniBrowser on the same page.

    bench/startup/run.py [--pairs N] [--shell PATH] [--reference PATH] [--settle S] [--json FILE]

Runs inside one sandbox (it enters one itself when needed): the stand-in
platform serves the stand-in panel page, and both programs are started in turn,
N pairs after one untimed warm-up each; the order within a pair alternates, so
neither program always runs right after the other. For every run it measures
  - load time: from just before the process is spawned to the end of the page's
    load event, as the page reports it (performance.timeOrigin + loadEventEnd,
    both wall-clock milliseconds on this machine); the time the platform
    received that report is shown too;
  - peak memory: the sum of VmHWM (peak resident set) over the program and all
    its descendants (WebKit's web and network processes), sampled every 20 ms
    until `--settle` seconds after the load;
  - footprint: the distinct physical pages resident in the same processes at that
    moment (from /proc/PID/pagemap, when run as root), which counts every page
    once and, unlike PSS, does not move with what else runs on the machine;
  - proportional memory: the sum of Pss (/proc/PID/smaps_rollup) over the same
    processes, read once at the end of the settle time, so that pages shared
    between them (libraries, shared memory) count once in all; and the part of
    it that is not file-backed (Pss - Pss_File: heaps, JavaScript, shared
    memory), which does not move when other programs on the machine map the
    same libraries.
Each quantity gives one ratio shell/reference per pair; it prints those ratios'
median and interquartile range, beside each program's medians. Targets: load
time and proportional memory at most 1.0x. Without a shell (no --shell, no
SHELL_BINARY), the reference is measured against itself, which shows the
method's own noise.
"""

import argparse
import array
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

TARGETS = {"load_s": 1.0, "pss_kib": 1.0}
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


def tree_pss(pid):
    """Pss and its part that is not file-backed (Pss - Pss_File) of a program and
    each of its descendants, in KiB, by process. The file-backed part (libraries,
    mostly) also depends on what else on the machine maps the same files; the
    rest does not."""
    found = {}
    for p in [pid] + harness.descendants(pid):
        fields = {"Pss": 0, "Pss_File": 0}
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    key = line.split(":", 1)[0]
                    if key in fields:
                        fields[key] = int(line.split()[1])
        except OSError:
            continue
        found[p] = (fields["Pss"], fields["Pss"] - fields["Pss_File"])
    return found


def tree_footprint(pid):
    """The distinct physical pages resident in a program and its descendants, in
    KiB: what the tree holds in memory, each page once however many of its
    processes map it, and whatever else on the machine maps it too. Needs page
    frame numbers from /proc/PID/pagemap (root); None without them."""
    page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
    frames = set()
    for p in [pid] + harness.descendants(pid):
        try:
            ranges, current = [], None
            with open(f"/proc/{p}/smaps") as f:
                for line in f:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = head.split("-")
                        current = (int(start, 16), int(end, 16))
                    elif head == "Rss:" and int(line.split()[1]) > 0:
                        ranges.append(current)
            with open(f"/proc/{p}/pagemap", "rb") as pagemap:
                for start, end in ranges:
                    pagemap.seek(start // (page_kib * 1024) * 8)
                    entries = array.array("Q")
                    entries.frombytes(pagemap.read((end - start) // (page_kib * 1024) * 8))
                    # Bit 63: present; bits 0-54: the frame number (0 when it is hidden from us).
                    frames.update(e & ((1 << 55) - 1) for e in set(entries) if e >> 63)
        except OSError:
            continue
    if not frames or frames == {0}:
        return None
    return len(frames) * page_kib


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
                pss = tree_pss(prog.pid)
                footprint = tree_footprint(prog.pid)
                break
            if not prog.running():
                raise RuntimeError(f"{argv[0]} exited ({prog.returncode}) early:\n{prog.stderr}")
            time.sleep(0.02)
    finally:
        prog.stop()
    data = found["result"]["data"]
    load_end = (data["time_origin"] + data["load_event_end"]) / 1000.0
    return {"load_s": load_end - spawned, "received_s": found["result"]["time"] - spawned,
            "memory_kib": sum(peaks.values()), "pss_kib": sum(v[0] for v in pss.values()),
            "pss_own_kib": sum(v[1] for v in pss.values()), "footprint_kib": footprint, "processes": len(peaks),
            "by_process": {f"{names[p]}[{p}]": {"peak_rss_kib": kb, "pss_kib": pss.get(p, (0, 0))[0],
                                                "pss_own_kib": pss.get(p, (0, 0))[1]}
                           for p, kb in peaks.items()}}


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def quartiles(values):
    """First quartile, median and third quartile."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


# Key, label, unit and the factor from the recorded value to that unit.
QUANTITIES = (("load_s", "load", "ms", 1000.0), ("received_s", "report received", "ms", 1000.0),
              ("memory_kib", "peak RSS", "MiB", 1 / 1024), ("pss_kib", "PSS", "MiB", 1 / 1024),
              ("pss_own_kib", "PSS not of files", "MiB", 1 / 1024),
              ("footprint_kib", "distinct pages", "MiB", 1 / 1024))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", type=int, default=15)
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
    print(f"start-up benchmark: {a.pairs} pairs, order alternating within pairs; page {harness.PANEL_ADDRESS}")
    print(f"  subject:   {' '.join(subject)}")
    print(f"  reference: {' '.join(ref)}{' (maximized by the window manager)' if maximized else ''}")
    one_run(platform, subject, "subject", a.settle)
    one_run(platform, ref, "reference", a.settle)
    runs = {"subject": [], "reference": []}
    programs = (("subject", subject), ("reference", ref))
    for i in range(a.pairs):
        for kind, argv in (programs if i % 2 == 0 else programs[::-1]):
            r = one_run(platform, argv, kind, a.settle)
            runs[kind].append(r)
            if i < 2:
                print(f"  {kind} processes (peak RSS / PSS / PSS not of files, MiB): " + ", ".join(
                    f"{n} {m['peak_rss_kib'] / 1024:.0f}/{m['pss_kib'] / 1024:.0f}/{m['pss_own_kib'] / 1024:.0f}"
                    for n, m in r["by_process"].items()))
            print(f"  {kind:9} #{i + 1:<2}: " + ", ".join(
                f"{label} {r[key] * factor:.1f} {unit}" for key, label, unit, factor in QUANTITIES
                if r[key] is not None), flush=True)

    s, rf = runs["subject"], runs["reference"]
    quantities = [q for q in QUANTITIES if all(r[q[0]] for r in s + rf)]
    ratios = {key: quartiles([x[key] / y[key] for x, y in zip(s, rf)]) for key, *_ in quantities}
    print()
    print(f"over {a.pairs} pairs {'':8} {subject_name[:12]:>12} {'MiniBrowser':>12}   "
          f"paired ratio: median (interquartile range)")
    for key, label, unit, factor in quantities:
        q1, med, q3 = ratios[key]
        verdict = ""
        if key in TARGETS:
            verdict = f"  target <= {TARGETS[key]}: {'met' if med <= TARGETS[key] else 'NOT met'}"
        print(f"  {label + ' (' + unit + ')':22} {median(s, key) * factor:12.1f} {median(rf, key) * factor:12.1f}   "
              f"{med:.3f} ({q1:.3f}-{q3:.3f}){verdict}")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"subject": subject, "reference": ref, "runs": runs,
                       "ratios": {key: {"q1": q[0], "median": q[1], "q3": q[2]} for key, q in ratios.items()}},
                      f, indent=1)


if __name__ == "__main__":
    main()
