"""An event reaches only the document that listened for it. A further window emits as fast as it
can (or, for update progress, which only the main window's page may cause, the listening page
itself streams chunks) while the panel page, listening, leaves for another document: a page on another host, another
platform page, the same page reloaded, and (by `history.back()`) the panel page restored from the
page cache. None of these documents ever sees a delivery meant for the one before, although it
watches the bridge's raw DOM events from its first script on; a platform page that listens
itself, and the restored panel page when it listens again, get their own."""

import json
import os
import tempfile
import unittest

from harness import ATTEMPT_JS, POST_RESULT_JS, Platform, shell_binary, start, wait_until

CATCH_MS = 600  # how long a new document watches for stray deliveries before listening itself

COMMON_JS = ATTEMPT_JS + """
var EVENT = %(event)s, KIND = %(kind)s;
function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function lane() {
  while ((await attempt('tovek_update_chunk', {data: 'AAAA'})).ok) {}
}
// Starts this document's own flow of update progress; the further window emits the other events.
function flow() {
  if (KIND !== 'progress') return;
  attempt('tovek_update_begin', {filename: 'flow.AppImage', total: 1e12}).then(function () {
    for (var i = 0; i < 4; i++) lane();
  });
}
var raw = 0;
window.addEventListener('__tovek_event', function () { raw++; });
// Watches for deliveries, then listens itself and waits for a few of its own.
async function catchThenListen(step) {
  await pause(%(catch_ms)d);
  var stray = raw, own = 0;
  await shell.listen(EVENT, function () { own++; });
  flow();
  for (var i = 0; i < 200 && own < 3; i++) await pause(25);
  post('caught', {step: step, stray: stray, own: own});
}
// Listens, and leaves amid the flow of its own events.
function listenThenLeave(go) {
  var seen = 0;
  shell.listen(EVENT, function () { if (++seen === 20) go(); }).then(flow);
}
"""

# Shown first and last in the main window; which step it takes is in its address.
PANEL_JS = """
var step = new URLSearchParams(location.search).get('step');
window.addEventListener('pageshow', function (e) {
  if (e.persisted) {
    raw = 0;  // what it saw before it left was its own
    catchThenListen('restored');
    return;
  }
  if (step === 'start') {
    if (KIND !== 'progress')
      attempt('tovek_open_window', {url: 'https://app.tovek.io/app/emitter', label: 'private-emitter'});
    listenThenLeave(function () {
      location.href = 'https://other.test/catch?next=' + encodeURIComponent('https://app.tovek.io/app/panel?step=platform');
    });
  } else if (step === 'platform') {
    listenThenLeave(function () { location.href = '/app/catch?next=' + encodeURIComponent('/app/panel?step=reload'); });
  } else if (step === 'reload' && !sessionStorage.getItem('reloaded')) {
    sessionStorage.setItem('reloaded', '1');
    listenThenLeave(function () { location.reload(); });
  } else if (step === 'reload') {
    catchThenListen('reload').then(function () { location.href = '/app/panel?step=back'; });
  } else if (step === 'back') {
    listenThenLeave(function () { location.href = 'https://other.test/catch?back=1'; });
  }
});
"""

PLATFORM_CATCH_JS = """
catchThenListen('platform').then(function () { location.href = new URLSearchParams(location.search).get('next'); });
"""

# A page on another host only watches the raw DOM events: it may listen to nothing.
FOREIGN_CATCH_JS = """
var raw = 0;
window.addEventListener('__tovek_event', function () { raw++; });
var query = new URLSearchParams(location.search);
setTimeout(function () {
  post('caught', {step: query.get('back') ? 'back' : 'foreign', stray: raw});
  setTimeout(function () { if (query.get('back')) history.back(); else location.href = query.get('next'); }, 100);
}, %(catch_ms)d);
"""

EMITTER_JS = ATTEMPT_JS + """
var kind = %(kind)s;
function once(n) {
  var payload = {n: n, meant: 'the panel'};
  if (kind === 'emit') return attempt('plugin:event|emit', {event: 'tick', payload: payload});
  return attempt('plugin:event|emit_to', {target: 'main', event: 'tick', payload: payload});
}
async function lane() {
  for (var n = 0; ; n++) if (!(await once(n)).ok) await new Promise(function (r) { setTimeout(r, 5); });
}
for (var i = 0; i < 4; i++) lane();
"""


def page(script, head=True):
    """A page whose script runs in its head, before any of its body."""
    where = f"<script>{POST_RESULT_JS}\n{script}</script>"
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>Events</title>{where if head else ''}"
            f"</head><body>{'' if head else where}</body></html>")


class EventsStayWithTheirDocument(unittest.TestCase):
    def run_flow(self, kind, event):
        plat = Platform()
        plat.clear()
        since = plat.mark()
        values = {"event": json.dumps(event), "catch_ms": CATCH_MS, "kind": json.dumps(kind)}
        common = COMMON_JS % values
        plat.page("/app/panel", page(common + PANEL_JS), prefix=True, headers={"Cache-Control": "max-age=600"})
        plat.page("/app/catch", page(common + PLATFORM_CATCH_JS), prefix=True)
        plat.page("/app/emitter", page(EMITTER_JS % values, head=False))
        plat.page("/catch", page(FOREIGN_CATCH_JS % values), host="other.test", prefix=True)
        tmp = tempfile.mkdtemp(prefix="events-", dir=os.environ["SANDBOX_DIR"])
        with start([shell_binary(), "https://app.tovek.io/app/panel?step=start"], extra_env={"TMPDIR": tmp}) as app:
            wait_until(lambda: any(r["data"]["step"] == "restored" for r in plat.results("caught", since=since)),
                       60, f"{kind}: the panel page restored")
            self.assertTrue(app.running(), app.stderr)
        caught = {r["data"]["step"]: r["data"] for r in plat.results("caught", since=since)}
        steps = ["foreign", "platform", "reload", "back", "restored"]
        self.assertEqual({s: caught[s]["stray"] for s in steps if s in caught}, {s: 0 for s in steps}, kind)
        listening = ["platform", "reload", "restored"]
        self.assertEqual({s: caught[s]["own"] >= 3 for s in listening}, {s: True for s in listening}, kind)

    def test_emit(self):
        self.run_flow("emit", "tick")

    def test_emit_to_main(self):
        self.run_flow("emit_to", "tick")

    def test_update_progress(self):
        self.run_flow("progress", "tovek://update-progress")


if __name__ == "__main__":
    unittest.main()
