#!/usr/bin/env python3
"""Installer streaming benchmark: the shell's update commands against a bare WebKit echo.

    bench/update/run.py --shell PATH --bare PATH [--pairs N] [--chunk-kib K] [--total-mib M]
                        [--warm-mib W] [--bare-text-only] [--json FILE]

Runs inside one sandbox (it enters one itself when needed). The stand-in platform
serves one page on the panel host and a pool of random installer bytes. The page
fetches the pool, base64-encodes it in pieces of K KiB (before any timing), and
then streams M MiB in those pieces, one call after the other, each call waiting
for the previous reply, as the panel does:
  - shell: `tovek_update_begin` for a harmless name (no install follows), then
    `tovek_update_chunk` per piece, with a listener on the progress event;
  - bare:  the same call text posted to a bare script message handler that parses
    it and answers a small envelope (bench_update_bare); with --bare-text-only it
    does not parse it, which shows what the channel alone costs.
Each launch streams W MiB untimed first, then M MiB timed by the page's clock
(from the first piece sent to the last reply). Launches alternate shell, bare,
N pairs. It prints MiB/s of both sides, the per-pair ratio shell/bare (median
and interquartile range) and checks the shell's update file byte for byte.
Target: shell >= 0.8x the bare echo.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SANDBOX = os.path.join(ROOT, "tests", "sandbox", "sandbox")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402

TARGET = 0.8
MIB = 1 << 20
PAGE_PATH = "/app/update-bench"
POOL_PATH = "/app/update-bench/pool.bin"
INSTALLER = "bench-installer.AppImage"
WEBKIT_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}

PAGE_JS = """
var params = new URLSearchParams(location.search);
var SIDE = params.get('side');
var CHUNK = Number(params.get('chunk')), TOTAL = Number(params.get('total')), WARM = Number(params.get('warm'));

function encode(bytes) {
  var text = '';
  for (var i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function main() {
  var pool = new Uint8Array(await (await fetch('POOL_PATH')).arrayBuffer());
  var pieces = [];
  for (var at = 0; at < pool.length; at += CHUNK) pieces.push(encode(pool.subarray(at, at + CHUNK)));
  var begin, send, events = 0;
  if (SIDE === 'shell') {
    var shell = window.__TOVEK_SHELL__;
    await shell.listen('tovek://update-progress', function () { events++; });
    begin = function (total) {
      return shell.core.invoke('tovek_update_begin', {filename: 'INSTALLER', total: total});
    };
    send = function (data) { return shell.core.invoke('tovek_update_chunk', {data: data}); };
  } else {
    var handler = window.webkit.messageHandlers.echo, id = 0;
    begin = function () { return Promise.resolve(null); };
    send = function (data) {
      id++;
      return handler.postMessage(JSON.stringify({id: id, cmd: 'tovek_update_chunk', args: {data: data}}))
        .then(function (reply) { return JSON.parse(reply).value; });
    };
  }
  async function stream(bytes) {
    await begin(bytes);
    var count = bytes / CHUNK, last = null;
    var start = performance.now();
    for (var i = 0; i < count; i++) last = await send(pieces[i % pieces.length]);
    return {ms: performance.now() - start, last: last};
  }
  await stream(WARM);
  var timed = await stream(TOTAL);
  post('update-bench', {side: SIDE, ms: timed.ms, last: timed.last, events: events});
}
main().catch(function (e) { post('update-bench', {side: SIDE, error: String(e)}); });
"""


def expected_digest(pool, chunk, total):
    pieces = [pool[i:i + chunk] for i in range(0, len(pool), chunk)]
    h = hashlib.sha256()
    for i in range(total // chunk):
        h.update(pieces[i % len(pieces)])
    return h.hexdigest()


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(4 * MIB):
            h.update(block)
    return h.hexdigest()


def one_run(platform, side, argv, query, tmpdir, timeout):
    since = platform.mark()
    env = {**WEBKIT_ENV, "TMPDIR": tmpdir}
    with harness.start(argv + [f"https://{harness.PANEL_HOST}{PAGE_PATH}?side={side}&{query}"],
                       extra_env=env) as prog:
        try:
            data = platform.wait_result("update-bench", timeout=timeout, since=since)["data"]
        except AssertionError as e:
            raise RuntimeError(f"{side}: {e}\n{prog.stderr}")
    if "error" in data:
        raise RuntimeError(f"{side}: the page failed: {data['error']}\n{prog.stderr}")
    return data


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--shell", default=os.environ.get("SHELL_BINARY") or None, required=False)
    ap.add_argument("--bare", required=True, help="the bare echo program (bench_update_bare)")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--chunk-kib", type=int, default=1024, help="bytes of one piece before base64, in KiB")
    ap.add_argument("--total-mib", type=int, default=100)
    ap.add_argument("--warm-mib", type=int, default=8)
    ap.add_argument("--pool-mib", type=int, default=8, help="distinct random bytes the pieces cycle through")
    ap.add_argument("--bare-text-only", action="store_true", help="the bare handler skips parsing the call")
    ap.add_argument("--timeout", type=float, default=300.0)
    ap.add_argument("--json", help="write every run's numbers here")
    a = ap.parse_args()
    if not a.shell:
        ap.error("--shell (or SHELL_BINARY) is required")

    if not os.environ.get("SANDBOX_CONTROL"):
        os.execv(SANDBOX, [SANDBOX, "--keyring", "--display", "--platform", "--",
                           sys.executable, os.path.realpath(__file__), *sys.argv[1:]])

    chunk, total, warm = a.chunk_kib * 1024, a.total_mib * MIB, a.warm_mib * MIB
    pool_size = max(chunk, (a.pool_mib * MIB) // chunk * chunk)
    if total % chunk or warm % chunk:
        ap.error("--total-mib and --warm-mib must be whole numbers of pieces")
    pool = os.urandom(pool_size)
    digest = expected_digest(pool, chunk, total)

    platform = harness.Platform()
    platform.page(PAGE_PATH, harness.fixture_page(
        PAGE_JS.replace("POOL_PATH", POOL_PATH).replace("INSTALLER", INSTALLER), title="Update bench"))
    platform.route(POOL_PATH, body_bytes=pool, headers={"Content-Type": "application/octet-stream",
                                                        "Cache-Control": "no-store"})
    query = f"chunk={chunk}&total={total}&warm={warm}"
    tmpdir = os.path.join(os.environ["SANDBOX_DIR"], "update-bench")
    update_file = os.path.join(tmpdir, "tovek-update", INSTALLER)
    pieces = total // chunk

    print(f"installer streaming: {a.total_mib} MiB in {pieces} pieces of {a.chunk_kib} KiB "
          f"({(chunk + 2) // 3 * 4} base64 characters), {a.pairs} alternating pairs, "
          f"{a.warm_mib} MiB untimed first in each launch")
    print(f"  shell: {a.shell}  (tovek_update_begin + tovek_update_chunk, no install)")
    bare = [a.bare] + (["--text-only"] if a.bare_text_only else [])
    print(f"  bare:  {' '.join(bare)}  (script message handler echo"
          f"{', call not parsed' if a.bare_text_only else ''})")
    runs = {"shell": [], "bare": []}
    for i in range(a.pairs):
        for side, argv in (("shell", [a.shell]), ("bare", bare)):
            os.makedirs(tmpdir, exist_ok=True)
            data = one_run(platform, side, argv, query, tmpdir, a.timeout)
            mib_s = total / MIB / (data["ms"] / 1000.0)
            note = ""
            if side == "shell":
                if data["last"] != total:
                    raise RuntimeError(f"shell: last reply {data['last']}, expected {total}")
                if os.path.getsize(update_file) != total or file_digest(update_file) != digest:
                    raise RuntimeError("shell: the update file differs from the streamed bytes")
                note = f"  file checked, {data['events']} progress events seen"
            shutil.rmtree(tmpdir)
            runs[side].append({"ms": data["ms"], "mib_s": mib_s, "events": data.get("events", 0)})
            print(f"  {side:5} #{i + 1}: {data['ms']:8.1f} ms  {mib_s:7.1f} MiB/s{note}", flush=True)

    ratios = [s["mib_s"] / b["mib_s"] for s, b in zip(runs["shell"], runs["bare"])]
    q1, med, q3 = quartiles(ratios)
    print()
    print(f"{'median':8} {'ms':>9} {'MiB/s':>8}")
    for side in ("shell", "bare"):
        print(f"{side:8} {statistics.median(r['ms'] for r in runs[side]):9.1f} "
              f"{statistics.median(r['mib_s'] for r in runs[side]):8.1f}")
    print(f"ratio shell/bare throughput, paired: median {med:.3f}, interquartile range {q1:.3f}-{q3:.3f} "
          f"(target >= {TARGET}: {'met' if med >= TARGET else 'NOT met'})")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"chunk_bytes": chunk, "total_bytes": total, "runs": runs, "ratios": ratios,
                       "ratio_median": med, "ratio_q1": q1, "ratio_q3": q3}, f, indent=1)


if __name__ == "__main__":
    main()
