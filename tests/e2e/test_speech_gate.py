"""Speech, the gate/ready handshake and new instances, from real pages in the real
shell. A recording `spd-say` first on PATH shows the exact arguments; one test
speaks through the real Speech Dispatcher with a silent audio device."""

import json
import os
import stat
import tempfile
import time
import unittest

from harness import (ATTEMPT_JS, Platform, active_window, fixture_page, refused, result_data, shell_binary, start,
                     wait_until)

OK = {"ok": True, "value": None}


class RecordingSpdSay:
    """A directory with a `spd-say` that appends its arguments, one JSON list a line."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="spd-say-")
        self.log = os.path.join(self.dir, "calls")
        script = os.path.join(self.dir, "spd-say")
        with open(script, "w") as f:
            f.write("#!/usr/bin/python3\nimport json, sys\n"
                    f"open({self.log!r}, 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
        os.chmod(script, stat.S_IRWXU)

    def calls(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []


class SpeechAndGate(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()

    def run_page(self, path, script, result, env=None, also=None, **page):
        """Runs the shell on a page and returns what it posted as `result` (and, with
        `also`, what was posted under that name too, before the shell is stopped)."""
        self.plat.page(path, fixture_page(ATTEMPT_JS + script, **page), prefix=True)
        with start([shell_binary(), f"https://app.tovek.io{path}"], extra_env=env) as app:
            seen = result_data(self.plat.wait_result(result, since=self.since, timeout=40))
            if also:
                return seen, result_data(self.plat.wait_result(also, since=self.since, timeout=40))
            return seen, app.stderr

    def test_speech_commands_run_spd_say_with_exact_arguments(self):
        spd = RecordingSpdSay()
        seen, _ = self.run_page("/app/speech", """
        attempts([
          ['available', 'tts_available', {}],
          ['speak', 'tts_speak', {text: '-  hello', lang: 'fa-IR', rate: 1.5}],
          ['blank', 'tts_speak', {text: ' \\n\\t '}],
          ['defaults', 'tts_speak', {text: 'x', lang: null, rate: null}],
          ['stop', 'tts_stop', {}],
        ]).then(function (out) { setTimeout(function () { post('speech', out); }, 300); });
        """, "speech", env={"PATH": spd.dir + ":" + os.environ["PATH"]})
        self.assertEqual(seen, {"available": {"ok": True, "value": True}, "speak": OK, "blank": OK,
                                "defaults": OK, "stop": OK})
        # Each cancel run is waited for; a speech process is not, so it may log after the next cancel.
        calls = spd.calls()
        self.assertEqual(calls[0], ["-C"])
        self.assertCountEqual(calls, [["-C"], ["-r", "50", "-l", "fa", "--", "-  hello"],
                                      ["-C"], ["-r", "0", "--", "x"], ["-C"]])

    def test_without_spd_say(self):
        bare = tempfile.mkdtemp(prefix="no-spd-say-")
        os.symlink("/usr/bin/which", os.path.join(bare, "which"))
        seen, _ = self.run_page("/app/nospeech", """
        attempts([
          ['available', 'tts_available', {}],
          ['speak', 'tts_speak', {text: 'hello'}],
          ['stop', 'tts_stop', {}],
        ]).then(function (out) { post('nospeech', out); });
        """, "nospeech", env={"PATH": bare})
        self.assertEqual(seen, {"available": {"ok": True, "value": False},
                                "speak": refused("no tts backend"), "stop": OK})

    def test_a_hanging_speech_program_holds_the_window_no_longer_than_the_bound(self):
        # Stand-ins first on PATH that never end: `spd-say -C` (as with a stuck speech daemon),
        # or `which` itself. Each run is ended after about 2 s and counts as failed.
        hang = "echo $$ >> '{pids}'\ncase \"$*\" in {when}) exec sleep 600;; esac\n"
        cases = [
            ("cancel", {"spd-say": hang.replace("{when}", "-C")},
             {"available": True, "stop": OK, "speak": OK}),
            ("which", {"which": hang.replace("{when}", "spd-say"), "spd-say": "exit 0\n"},
             {"available": False, "stop": OK, "speak": refused("no tts backend")}),
        ]
        for name, programs, replies in cases:
            with self.subTest(name):
                bin_dir = tempfile.mkdtemp(prefix="hanging-")
                pids = os.path.join(bin_dir, "pids")
                for program, body in programs.items():
                    path = os.path.join(bin_dir, program)
                    with open(path, "w") as f:
                        f.write("#!/bin/sh\n" + body.replace("{pids}", pids))
                    os.chmod(path, stat.S_IRWXU)
                seen, _ = self.run_page(f"/app/hanging-{name}", """
                function timed(command, args) {
                  var t = performance.now();
                  return attempt(command, args).then(function (r) { return {reply: r, ms: performance.now() - t}; });
                }
                (async function () {
                  var out = {available: await timed('tts_available', {})};
                  // Asked together: the cheap one waits behind the stop, at most for the bound.
                  var stop = timed('tts_stop', {}), cheap = timed('tts_available', {});
                  out.stop = await stop;
                  out.cheap = await cheap;
                  out.speak = await timed('tts_speak', {text: 'hello'});
                  post('hanging-%s', out);
                })();
                """ % name, f"hanging-{name}", env={"PATH": bin_dir + ":" + os.environ["PATH"]})
                self.assertEqual({k: seen[k]["reply"] for k in replies},
                                 {k: ({"ok": True, "value": v} if isinstance(v, bool) else v)
                                  for k, v in replies.items()})
                self.assertEqual(seen["cheap"]["reply"], seen["available"]["reply"])
                # Generous bounds that prove "does not hang" (the stand-ins would for 600 s).
                self.assertGreater(seen["stop"]["ms"], 1000, "the run was waited for")
                for key in ("available", "stop", "cheap", "speak"):
                    self.assertLess(seen[key]["ms"], 6000, key)
                self.assertLess(seen["cheap"]["ms"], 4500)

                with open(pids) as f:
                    started = [int(p) for p in f.read().split()]
                self.assertGreaterEqual(len(started), 2)
                # Ended and reaped: not even a zombie is left.
                wait_until(lambda: not any(os.path.exists(f"/proc/{p}") for p in started), 10,
                           "the stand-ins to be gone")

    def test_page_script_speaks_for_the_panel(self):
        spd = RecordingSpdSay()
        seen, _ = self.run_page("/app/bridge", """
        window.addEventListener('message', function (e) {
          if (!e.data || e.data.type !== 'tovek.tts.pong') return;
          window.postMessage({type: 'tovek.tts.speak', text: '  salaam  '}, '*');
          setTimeout(function () { post('pong', {origin: e.origin}); }, 500);
        });
        window.postMessage({type: 'tovek.tts.ping'}, '*');
        """, "pong", env={"PATH": spd.dir + ":" + os.environ["PATH"]})
        self.assertEqual(seen, {"origin": "https://app.tovek.io"})
        wait_until(lambda: len(spd.calls()) >= 2, 10, "the speech run")
        self.assertEqual(spd.calls(), [["-C"], ["-r", "0", "-l", "fa", "--", "salaam"]])

    def test_real_speech_dispatcher(self):
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "alsa"\nAudioALSADevice "null"\nAddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\n')
        seen, _ = self.run_page("/app/realspeech", """
        attempts([
          ['available', 'tts_available', {}],
          ['speak', 'tts_speak', {text: 'hello', lang: 'en-US'}],
          ['stop', 'tts_stop', {}],
        ]).then(function (out) { post('realspeech', out); });
        """, "realspeech")
        self.assertEqual(seen, {"available": {"ok": True, "value": True}, "speak": OK, "stop": OK})

    def test_gate_and_ready_admit_only_the_own_page(self):
        seen, _ = self.run_page("/app/gate", """
        attempts([
          ['ready', 'tovek_app_ready', {}],
          ['open', 'tovek_gate_open', {}],
          ['show', 'tovek_gate_show', {}],
          ['other', 'tovek_open_window', {url: 'https://app.tovek.io/app/gate-private', label: 'private-1'}],
        ]).then(function (out) { post('gate', out); });
        """, "gate")
        self.assertEqual(seen, {"ready": OK, "open": OK, "show": OK, "other": OK})

        self.plat.page("/app/gate-private", fixture_page(ATTEMPT_JS + """
        attempts([['ready', 'tovek_app_ready', {}], ['show', 'tovek_gate_show', {}]])
          .then(function (out) { post('gate-private', out); });
        """))
        self.plat.page("/foreign", fixture_page(ATTEMPT_JS + """
        attempts([['ready', 'tovek_app_ready', {}], ['show', 'tovek_gate_show', {}]])
          .then(function (out) { post('gate-foreign', out); });
        """), host="www.tovek.io")
        since = self.plat.mark()
        seen, _ = self.run_page("/app/gate2", """
        attempt('tovek_open_window', {url: 'https://app.tovek.io/app/gate-private', label: 'private-1'});
        setTimeout(function () { location.href = 'https://www.tovek.io/foreign'; }, 500);
        """, "gate-foreign")
        private = result_data(self.plat.wait_result("gate-private", since=since))
        refusals = {"ready": refused("ready: not the application's own page"),
                    "show": refused("gate: not the application's own page")}
        self.assertEqual(private, refusals)
        self.assertEqual(seen, refusals)

    def test_gate_show_takes_no_focus(self):
        # No granted command can hide a window, so showing a shown one is seen only in what it
        # must not do: take the focus from the window the user is in.
        self.plat.page("/app/gate-further", fixture_page("", title="Further"))
        self.plat.page("/app/gate-focus", fixture_page(ATTEMPT_JS + """
        attempt('tovek_open_window', {url: 'https://app.tovek.io/app/gate-further', label: 'further', title: 'Further'});
        (async function when_asked() {
          var go = await fetch('/__go/gate-focus', {cache: 'no-store'});
          if (go.status !== 200) { setTimeout(when_asked, 50); return; }
          var out = await attempts([['show', 'tovek_gate_show', {}], ['open', 'tovek_gate_open', {}]]);
          // Asked of the window manager after the gate commands, so it has seen any focus request by then.
          out.frameless = await attempt('tovek_window_ctl', {op: 'frameless'});
          post('gate-focus', out);
        })();
        """))
        with start([shell_binary(), "https://app.tovek.io/app/gate-focus"]) as app:
            main = app.window(title="Automation")
            further = app.window(title="Further")
            wait_until(lambda: (active_window() or main).id == further.id, 10, "the further window in front")
            self.plat.page("/__go/gate-focus", "go")
            seen = result_data(self.plat.wait_result("gate-focus", since=self.since))
            self.assertEqual(seen, {"show": OK, "open": OK, "frameless": OK})
            main.wait_for(lambda w: w.frame_extents == (0, 0, 0, 0), what="the main window without a frame")
            self.assertEqual(active_window().id, further.id, "the gate commands took the focus")

    def test_new_instance_gets_the_serialised_address(self):
        self.plat.page("/app/second", fixture_page("post('second', {href: location.href});"), prefix=True)
        seen, second = self.run_page("/app/instances", """
        attempts([
          ['upper', 'tovek_open_app_window', {url: 'HTTPS://APP.TOVEK.IO/app/second?x=a b'}],
          ['http', 'tovek_open_app_window', {url: 'http://app.tovek.io/app/second'}],
          ['sub', 'tovek_open_app_window', {url: 'https://a.app.tovek.io/app/second'}],
          ['bare', 'tovek_open_app_window', {url: '/app/second'}],
        ]).then(function (out) { post('instances', out); });
        """, "instances", also="second")
        self.assertEqual(seen, {"upper": OK, "http": refused("foreign host refused"),
                                "sub": refused("foreign host refused"), "bare": refused("bad address")})
        self.assertEqual(second, {"href": "https://app.tovek.io/app/second?x=a%20b"})


if __name__ == "__main__":
    unittest.main()
