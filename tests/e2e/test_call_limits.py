"""No page text can end the shell: call texts nested past the shell's limit get a failure reply,
numbers that become integers are range-checked, and every call is answered."""

import json
import unittest

import base64
import os
import sys
import tempfile

from harness import (ATTEMPT_JS, Platform, fixture_page, ok, proc_status, refused, result_data, shell_binary, start,
                     wait_until)

LIMIT = 128  # nesting of a whole call text, the page API's own two levels included
TOO_DEEP = f"command call nested deeper than {LIMIT} levels"
DEPTHS = [LIMIT - 1, LIMIT, LIMIT + 1, 100000]

# Each call text is written by hand (the page API's serialiser has its own depth limit) and sent
# as the page API sends it; the payload's arrays nest so deep that the whole text nests `depth`.
CALLS_JS = ATTEMPT_JS + """
var waiting = {}, nextId = 1000000;
window.addEventListener('__tovek_reply', function (e) {
  var reply = JSON.parse(e.detail);
  if (waiting[reply.id]) waiting[reply.id](reply.ok ? {ok: true, value: reply.value}
                                                    : {ok: false, error: reply.error, type: typeof reply.error});
});
function raw(cmd, argsText) {
  var id = nextId++;
  return new Promise(function (resolve) {
    waiting[id] = resolve;
    window.dispatchEvent(new CustomEvent('__tovek_call',
        {detail: '{"id":' + id + ',"cmd":' + JSON.stringify(cmd) + ',"args":' + argsText + '}'}));
  });
}
function nested(depth) { return '['.repeat(depth - 2) + ']'.repeat(depth - 2); }
"""


class CallLimits(unittest.TestCase):
    def run_page(self, script, result):
        plat = Platform()
        since = plat.mark()
        plat.page("/app/limits", fixture_page(CALLS_JS + script))
        with start([shell_binary(), "https://app.tovek.io/app/limits"]) as app:
            seen = result_data(plat.wait_result(result, since=since, timeout=60))
            self.assertTrue(app.running(), app.stderr)
        return seen

    def test_nesting_limit(self):
        seen = self.run_page("""
        var events = 0;
        shell.listen('deep', function () { events++; }).then(async function () {
          var out = {};
          for (const depth of %s) {
            out['emit ' + depth] = await raw('plugin:event|emit', '{"event":"deep","payload":' + nested(depth) + '}');
            out['emit_to ' + depth] = await raw('plugin:event|emit_to',
                '{"target":"main","event":"deep","payload":' + nested(depth) + '}');
            out['own ' + depth] = await raw('tts_speak', '{"text":' + nested(depth) + '}');
          }
          await new Promise(function (r) { setTimeout(r, 500); });
          out.after = await attempt('plugin:app|name', {});
          post('depths', {out: out, events: events});
        });
        """ % DEPTHS, "depths")
        expected = {"after": ok("Tovek-automation")}
        for depth in DEPTHS:
            readable = depth <= LIMIT
            expected[f"emit {depth}"] = ok(None) if readable else refused(TOO_DEEP)
            expected[f"emit_to {depth}"] = ok(None) if readable else refused(TOO_DEEP)
            expected[f"own {depth}"] = refused(
                "invalid args `text` for command `tts_speak`: invalid type: sequence, expected a string"
            ) if readable else refused(TOO_DEEP)
        self.assertEqual(seen["out"], expected)
        # The events of the readable emits reached the listening page, payload and all.
        self.assertEqual(seen["events"], 4)

    def test_numbers_that_become_integers(self):
        rows = [
            ["huge", {"x": 1e300, "y": 0}],
            ["huge y", {"x": 0, "y": -1e300}],
            ["above", {"x": 2147483648, "y": 0}],
            ["below", {"x": -2147483649, "y": 0}],
            ["largest", {"x": 2147483647.9, "y": -2147483648}],
            ["fraction", {"x": 10.5, "y": 10.5}],
            ["text", {"x": "1", "y": 0}],
        ]
        script = "attempts(%s.map(function (r) { return [r[0], 'plugin:window|monitor_from_point', r[1]]; }))" \
                 ".then(function (out) { post('points', out); });" % json.dumps(rows)
        seen = self.run_page(script, "points")
        out_of_range = "invalid args `{}` for command `plugin:window|monitor_from_point`: " \
                       "expected a number from -2147483648 to 2147483647"
        self.assertEqual(seen["huge"], refused(out_of_range.format("x")))
        self.assertEqual(seen["huge y"], refused(out_of_range.format("y")))
        self.assertEqual(seen["above"], refused(out_of_range.format("x")))
        self.assertEqual(seen["below"], refused(out_of_range.format("x")))
        self.assertTrue(seen["largest"]["ok"], seen["largest"])
        self.assertEqual(seen["fraction"]["value"]["size"], {"width": 1920, "height": 1080})
        self.assertEqual(seen["text"], refused(
            "invalid args `x` for command `plugin:window|monitor_from_point`: expected a number"))

    def test_lone_surrogates_become_replacement_characters(self):
        seen = self.run_page(r"""
        shell.listen('text', function (e) { post('texts', {payload: e.payload}); }).then(function () {
          var keyed = {cut: 'x\ud83dy', pair: '\ud83d\ude00', written: '\\ud800',
                       nested: [{['k\udc00']: 'inner'}], ['\ud83d\ude00']: 'paired key'};
          keyed[String.fromCharCode(0xdc00)] = 'lone key';
          Object.defineProperty(keyed, '__proto__', {value: 'own', enumerable: true});
          return shell.event.emit('text', keyed);
        }).then(function () {}, function (error) { post('texts', {error: error}); });
        """, "texts")
        self.assertEqual(seen["payload"], {
            "cut": "x\ufffdy", "pair": "\U0001F600", "written": "\\ud800", "nested": [{"k\ufffd": "inner"}],
            "\U0001F600": "paired key", "\ufffd": "lone key", "__proto__": "own"})

        # A key no command takes is ignored, a lone surrogate in it too.
        seen = self.run_page(r"""
        var k = {text: 'keyed'};
        k['\ud800'] = 1;
        attempts([['lone', 'tts_speak', k], ['plain', 'tts_speak', {text: 'keyed'}]]).then(function (out) {
          post('speak', out);
        });
        """, "speak")
        self.assertEqual(seen["lone"], seen["plain"])
        self.assertNotEqual(seen["lone"], refused("malformed command call"))


MAX_LENGTH = 4194304  # characters of one message of the bridge world
MAX_VALUES = 262144
TOO_LONG = f"command call longer than {MAX_LENGTH} characters"
TOO_MANY = f"command call holds more than {MAX_VALUES} values"
GROWTH_BOUND_MB = 150  # the shell's peak resident size may grow by about 100 MB at most; loosely

# Waits for the test's go, then makes each shape's calls, all at once, and reports the answers.
SHAPES_JS = CALLS_JS + """
function go() {
  return new Promise(function (resolve) {
    var timer = setInterval(function () {
      fetch('/go', {cache: 'no-store'}).then(function (r) { if (r.status === 200) { clearInterval(timer); resolve(); } });
    }, 20);
  });
}
// Arrays nested `depth` deep, `count` times, as the arguments of one call.
function nestedMany(depth, count) {
  return '[' + (('['.repeat(depth) + ']'.repeat(depth)) + ',').repeat(count - 1) + '['.repeat(depth) + ']'.repeat(depth) + ']';
}
function times(n, make) { var out = []; for (var i = 0; i < n; i++) out.push(make()); return Promise.all(out); }
"""

FOREIGN_SHAPES_JS = SHAPES_JS + """
post('ready', {});
go().then(async function () {
  var out = {};
  out.huge_array = await attempt('tts_speak', {text: new Array(20e6).fill(0)});
  out.many_large = await times(8, function () { return attempt('tts_speak', {text: 'x'.repeat(8e6)}); });
  out.many_values = await times(8, function () { return attempt('tts_speak', {text: new Array(2e6).fill(0)}); });
  out.huge_string = await attempt('tts_speak', {text: 'x'.repeat(50e6)});
  out.long_string = await attempt('tts_speak', {text: 'x'.repeat(4e6)});
  // The whole text nests 128 deep: the envelope, the arguments' array and 126 more.
  out.nested = await raw('tts_speak', nestedMany(126, 16000));
  out.nested_huge = await raw('tts_speak', nestedMany(126, 200000));
  post('shapes', out);
});
"""


def small_objects(size):
    """A list of small objects whose JSON is about `size` long, the command benchmark's payload."""
    items, length = [], 2
    while length < size:
        items.append({"i": len(items), "v": f"x{len(items)}"})
        length += len(json.dumps(items[-1], separators=(",", ":"))) + 1
    return items


# The largest real calls, from the panel page: an installer chunk and a megabyte of small objects.
PANEL_SHAPES_JS = SHAPES_JS + """
post('ready', {});
go().then(async function () {
  var out = {};
  out.begin = await attempt('tovek_update_begin', {filename: 'big.AppImage', total: 1048576});
  out.chunk = await attempt('tovek_update_chunk', {data: %s});
  out.objects = await attempt('plugin:event|emit', {event: 'big', payload: %s});
  post('legit', out);
  location.href = 'https://other.test/shapes';
});
""" % (json.dumps(base64.b64encode(bytes(1048576)).decode()), json.dumps(small_objects(1024 * 1024)))


class HugeCalls(unittest.TestCase):
    """No call text, whatever its size or shape, swamps the shell: each is answered, the shell lives
    and its peak resident size grows by a bounded amount."""

    def test_shapes(self):
        plat = Platform()
        since = plat.mark()
        plat.page("/app/shapes", fixture_page(PANEL_SHAPES_JS))
        plat.page("/shapes", fixture_page(FOREIGN_SHAPES_JS), host="other.test")
        tmp = tempfile.mkdtemp(prefix="huge-", dir=os.environ["SANDBOX_DIR"])
        with start([shell_binary(), "https://app.tovek.io/app/shapes"], extra_env={"TMPDIR": tmp}) as app:
            peaks = {}
            for name, host in [("legit", "app.tovek.io"), ("shapes", "other.test")]:
                plat.wait_result("ready", since=since, timeout=60)
                since = plat.mark()
                peaks[name] = [proc_status(app.pid, "VmHWM")]
                go = plat.page("/go", "go", host=host)
                seen = result_data(plat.wait_result(name, since=since, timeout=90))
                peaks[name].append(proc_status(app.pid, "VmHWM"))
                plat.remove_route(go)
                if name == "legit":
                    legit = seen
                else:
                    shapes = seen
            self.assertTrue(app.running(), app.stderr)
        growth = {name: (after - before) / 1024 for name, (before, after) in peaks.items()}
        print(f"peak resident growth of the shell (MB): {growth}, at the end {peaks['shapes'][1] / 1024:.0f}",
              file=sys.stderr)
        self.assertTrue(legit.pop("begin")["ok"])
        self.assertEqual(legit, {"chunk": ok(1048576), "objects": ok(None)})
        self.assertEqual(shapes, {
            "huge_array": refused(TOO_LONG),
            "many_large": [refused(TOO_LONG)] * 8,
            "many_values": [refused(TOO_MANY)] * 8,
            "huge_string": refused(TOO_LONG),
            "long_string": refused("Command tts_speak not allowed by ACL"),
            "nested": refused(TOO_MANY),
            "nested_huge": refused(TOO_LONG),
        })
        # Under AddressSanitizer freed memory is held back in quarantine: peaks measure nothing then.
        if "ASAN_OPTIONS" not in os.environ:
            for name, mb in growth.items():
                self.assertLess(mb, GROWTH_BOUND_MB, name)


if __name__ == "__main__":
    unittest.main()
