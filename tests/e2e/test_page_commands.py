"""Page commands from real pages in the real shell: the bridge, the access check,
the dispatcher's texts, events, and the frame boundary."""

import unittest

from harness import ATTEMPT_JS, Platform, fixture_page, refused, result_data, shell_binary, start



class PageCommands(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()

    def run_page(self, path, script, result, args=(), host="app.tovek.io", **page):
        self.plat.page(path, fixture_page(ATTEMPT_JS + script, **page), host=host)
        with start([shell_binary(), f"https://app.tovek.io{path}", *args]):
            return result_data(self.plat.wait_result(result, since=self.since, timeout=40))

    def test_access_check_and_dispatcher_texts(self):
        seen = self.run_page("/app/commands", """
        attempts([
          ['title', 'plugin:window|title', {}],
          ['app_name', 'plugin:app|name', {}],
          ['maximized', 'plugin:window|is_maximized', {}],
          ['close', 'plugin:window|close', {}],
          ['misspelt', 'tts_speek', {text: 'x'}],
          ['upper', 'TTS_SPEAK', {text: 'x'}],
          ['devtools', 'wevo_devtools', {}],
          ['tray', 'plugin:tray|new', {}],
          ['menu', 'plugin:menu|new', {}],
          ['bytes', 'tts_speak', new Uint8Array([104, 105])],
          ['missing', 'tts_speak', {}],
          ['wrong_type', 'tts_speak', {text: 5}],
          ['ready', 'tovek_app_ready', {}],
        ]).then(function (out) { post('commands', out); });
        """, "commands")
        self.assertEqual(seen["title"], {"ok": True, "value": "Automation"})
        self.assertEqual(seen["app_name"], {"ok": True, "value": "Tovek-automation"})
        self.assertIn(seen["maximized"]["value"], (True, False))
        self.assertEqual(seen["close"], refused("Command plugin:window|close not allowed by ACL"))
        self.assertEqual(seen["misspelt"], refused("Command tts_speek not allowed by ACL"))
        self.assertEqual(seen["upper"], refused("Command TTS_SPEAK not allowed by ACL"))
        self.assertEqual(seen["devtools"], refused("Command wevo_devtools not found"))
        self.assertEqual(seen["tray"], refused("Command plugin:tray|new not found"))
        self.assertEqual(seen["menu"], refused("menu.new: not supported"))
        self.assertEqual(seen["bytes"], refused(
            "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text "
            "but the IPC call used a bytes payload"))
        self.assertEqual(seen["missing"], refused(
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"))
        self.assertEqual(seen["wrong_type"], refused(
            "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string"))
        self.assertEqual(seen["ready"], {"ok": True, "value": None})

    def test_events_reach_only_listening_pages(self):
        seen = self.run_page("/app/events", """
        var got = [];
        shell.listen('demo/ping', function (e) { got.push(e.payload); }).then(async function (unlisten) {
          await shell.event.emit('demo/ping', {n: 1});
          await shell.event.emit('demo/other', {n: 2});
          await new Promise(function (r) { setTimeout(r, 300); });
          await unlisten();
          await shell.event.emit('demo/ping', {n: 3});
          await new Promise(function (r) { setTimeout(r, 300); });
          post('events', {got: got});
        });
        """, "events")
        self.assertEqual(seen["got"], [{"n": 1}])

    def test_cross_origin_frame_cannot_call(self):
        frame = fixture_page("""
        var out = {};
        out.api = typeof window.__TOVEK_SHELL__;
        out.handler = typeof (window.webkit && window.webkit.messageHandlers &&
                               window.webkit.messageHandlers.tovekCall);
        try { out.parent_api = typeof parent.__TOVEK_SHELL__; } catch (e) { out.parent_api = 'blocked'; }
        try {
          parent.dispatchEvent(new CustomEvent('__tovek_call',
              {detail: JSON.stringify({id: 999, cmd: 'plugin:app|name', args: {}})}));
          out.dispatch = 'sent';
        } catch (e) { out.dispatch = 'blocked'; }
        parent.postMessage('frame-done', '*');
        post('frame', out);
        """)
        self.plat.page("/frame", frame, host="other.test")
        seen = self.run_page("/app/framed", """
        var replies = [];
        window.addEventListener('__tovek_reply', function (e) { replies.push(e.detail); });
        window.addEventListener('message', function (e) {
          if (e.data !== 'frame-done') return;
          setTimeout(function () {
            var before = replies.length;
            attempt('plugin:app|name', {}).then(function (own) {
              post('framed', {replies_before_own_call: before, own: own});
            });
          }, 500);
        });
        """, "framed", body='<iframe src="https://other.test/frame"></iframe>')
        frame_seen = result_data(self.plat.wait_result("frame", since=self.since))
        self.assertEqual(frame_seen, {"api": "undefined", "handler": "undefined", "parent_api": "blocked",
                                      "dispatch": "blocked"})
        self.assertEqual(seen["replies_before_own_call"], 0)
        self.assertEqual(seen["own"], {"ok": True, "value": "Tovek-automation"})

    def test_window_labels_decide_who_may_call(self):
        child = ATTEMPT_JS + """
        attempt('plugin:window|title', {}).then(function (r) {
          post('child-' + new URLSearchParams(location.search).get('as'), r);
        });
        """
        self.plat.page("/app/child", fixture_page(child), prefix=True)
        self.plat.page("/app/opener2", fixture_page(ATTEMPT_JS + """
        attempts([
          ['game', 'tovek_open_window', {url: 'https://app.tovek.io/app/child?as=game', title: 'Game'}],
          ['private', 'tovek_open_window', {url: 'https://app.tovek.io/app/child?as=private',
                                            label: 'private-1', title: 'Private'}],
          ['foreign', 'tovek_open_window', {url: 'http://app.tovek.io/app/child?as=x'}],
        ]).then(function (out) { post('opened', out); });
        """))
        with start([shell_binary(), "https://app.tovek.io/app/opener2"]):
            game = result_data(self.plat.wait_result("child-game", since=self.since, timeout=40))
            private = result_data(self.plat.wait_result("child-private", since=self.since, timeout=40))
            opened = result_data(self.plat.wait_result("opened", since=self.since))
        self.assertEqual(opened["game"], {"ok": True, "value": None})
        self.assertEqual(opened["private"], {"ok": True, "value": None})
        self.assertEqual(opened["foreign"], refused("tovek_open_window: foreign host refused"))
        self.assertEqual(game, refused("Command plugin:window|title not allowed by ACL"))
        self.assertEqual(private, {"ok": True, "value": "Private"})


if __name__ == "__main__":
    unittest.main()
