"""Installer updates from a real page in the real shell: the page streams an installer
in base64 pieces, watches the progress events, installs it, and the shell then ends."""

import base64
import json
import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from harness import ATTEMPT_JS, Platform, fixture_page, ok, refused, result_data, shell_binary, start, wait_until

UPDATE_JS = ATTEMPT_JS + """
var progress = [];
var progress_keys = [];  // member order as the page sees it
function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function until(check) {
  for (var i = 0; i < 200 && !check(); i++) await pause(25);
}
async function run(steps) {
  await shell.listen('tovek://update-progress', function (e) {
    progress.push(e.payload);
    progress_keys.push(Object.keys(e.payload).join(','));
  });
  var out = {};
  for (var i = 0; i < steps.length; i++) {
    var step = steps[i];
    if (step[1] === 'wait') {  // until the test serves /__go/<name>
      while ((await fetch('/__go/' + step[0], {cache: 'no-store'})).status !== 200) await pause(50);
      continue;
    }
    if (step[1] === 'post') {
      var expected = step[2];
      await until(function () { return progress.length >= expected; });
      await pause(200);  // an event too many would show up here
      post(step[0], {replies: out, progress: progress, progress_keys: progress_keys});
      continue;
    }
    out[step[0]] = await attempt(step[1], step[2]);
  }
  return out;
}
"""


def chunks_of(data, size):
    return [base64.b64encode(data[i:i + size]).decode() for i in range(0, len(data), size)]


class Updates(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.since = self.plat.mark()
        # Each test gets its own temporary directory, so update files never meet.
        self.tmp = tempfile.mkdtemp(prefix="update-", dir=os.environ["SANDBOX_DIR"])

    def serve(self, path, steps):
        self.plat.page(path, fixture_page(UPDATE_JS + "run(%s);" % json.dumps(steps)))

    def shell(self, path, extra_env=None):
        env = {"TMPDIR": self.tmp}
        env.update(extra_env or {})
        return start([shell_binary(), f"https://app.tovek.io{path}"], extra_env=env)

    def result(self, name, timeout=40):
        return result_data(self.plat.wait_result(name, since=self.since, timeout=timeout))

    def go(self, name):
        self.plat.page(f"/__go/{name}", "go")

    def update_files(self, tmp=None):
        """The update directory's entries, with their contents."""
        directory = os.path.join(tmp or self.tmp, "tovek-update")
        files = {}
        for name in sorted(os.listdir(directory)):
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
        return files

    def test_appimage_is_streamed_started_and_the_shell_ends(self):
        ran = os.path.join(self.tmp, "appimage-ran")
        script = ("#!/bin/sh\n"
                  f"printf '%s\\n' \"$0\" \"$#\" \"$@\" > '{ran}.part'\n"
                  f"mv '{ran}.part' '{ran}'\n").encode()
        script += b"# " + b"x" * 300 + b"\n"
        pieces = chunks_of(script, 120)
        pieces[1] = pieces[1][:8] + "\r\n" + pieces[1][8:]  # line breaks inside a piece are skipped
        total = len(script)
        steps = [["begin", "tovek_update_begin", {"filename": "/downloads/../Tovek Automation.AppImage",
                                                  "total": total}]]
        steps += [[f"chunk{i}", "tovek_update_chunk", {"data": p}] for i, p in enumerate(pieces)]
        steps += [["streamed", "post", len(pieces)], ["install", "tovek_update_install", {}],
                  ["installed", "post", len(pieces)]]
        self.serve("/app/update-appimage", steps)

        with self.shell("/app/update-appimage") as app:
            streamed = self.result("streamed")
            installed = self.result("installed")
            status = app.wait(timeout=20)
            ended = time.time()

        update_file = os.path.join(self.tmp, "tovek-update", "TovekAutomation.AppImage")
        replies = installed["replies"]
        self.assertEqual(replies["begin"], ok(update_file))
        received = [min(total, 120 * (i + 1)) for i in range(len(pieces))]
        for i, r in enumerate(received):
            self.assertEqual(replies[f"chunk{i}"], ok(r))
        expected_progress = [{"received": r, "total": total, "percent": round(r * 100 / total)} for r in received]
        self.assertEqual(streamed["progress"], expected_progress)
        self.assertEqual(set(streamed["progress_keys"]), {"received,total,percent"})
        self.assertEqual(expected_progress[-1]["percent"], 100)
        self.assertEqual(replies["install"], ok(update_file))

        wait_until(lambda: os.path.exists(ran), 10, "the installer to record its run")
        with open(ran) as f:
            self.assertEqual(f.read().splitlines(), [update_file, "0"])
        with open(update_file, "rb") as f:
            self.assertEqual(f.read(), script)
        self.assertEqual(stat.S_IMODE(os.stat(update_file).st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(update_file)).st_mode), 0o700)

        self.assertEqual(status, 0, app.stderr)
        # The installer ran at once; the shell ended about 0.9 s after it.
        delay = ended - os.stat(ran).st_mtime
        self.assertGreater(delay, 0.6)
        self.assertLess(delay, 8)

    def test_deb_is_handed_to_xdg_open(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.mkdir(bin_dir)
        record = os.path.join(self.tmp, "xdg-open-args")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{record}.part'\nmv '{record}.part' '{record}'\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        package = bytes(range(256)) * 3
        pieces = chunks_of(package, 500)
        steps = [["begin", "tovek_update_begin", {"filename": "C:\\Users\\x\\Tovek Setup 2.0.deb", "total": None}]]
        steps += [[f"chunk{i}", "tovek_update_chunk", {"data": p}] for i, p in enumerate(pieces)]
        steps += [["install", "tovek_update_install", {}], ["installed", "post", len(pieces)]]
        self.serve("/app/update-deb", steps)

        path = os.environ["PATH"]
        with self.shell("/app/update-deb", {"PATH": f"{bin_dir}:{path}"}) as app:
            installed = self.result("installed")
            status = app.wait(timeout=20)

        update_file = os.path.join(self.tmp, "tovek-update", "TovekSetup2.0.deb")
        self.assertEqual(installed["replies"], {"begin": ok(update_file), "chunk0": ok(500), "chunk1": ok(768),
                                                "install": ok(update_file)})
        self.assertEqual(installed["progress"], [{"received": 500, "total": 0, "percent": -1},
                                                 {"received": 768, "total": 0, "percent": -1}])
        wait_until(lambda: os.path.exists(record), 10, "xdg-open to record its arguments")
        with open(record) as f:
            self.assertEqual(f.read().splitlines(), [update_file])
        with open(update_file, "rb") as f:
            self.assertEqual(f.read(), package)
        self.assertEqual(status, 0, app.stderr)

    def test_failures_leave_the_shell_running(self):
        twelve = base64.b64encode(b"ABCDEFGHIJKL").decode()
        steps = [
            ["chunk_first", "tovek_update_chunk", {"data": "QQ=="}],
            ["bad_base64_first", "tovek_update_chunk", {"data": "QQ*Q"}],
            ["install_first", "tovek_update_install", {}],
            ["no_filename", "tovek_update_begin", {}],
            ["negative_total", "tovek_update_begin", {"filename": "a.exe", "total": -1}],
            ["fraction_total", "tovek_update_begin", {"filename": "a.exe", "total": 1.5}],
            ["no_data", "tovek_update_chunk", {"data": None}],
            ["passwd", "tovek_update_begin", {"filename": "../../etc/passwd"}],
            ["dots", "tovek_update_begin", {"filename": "..exe"}],
            ["non_ascii", "tovek_update_begin", {"filename": "\u0646\u0635\u0628"}],
            ["too_long", "tovek_update_begin", {"filename": "a" * 126 + ".exe"}],
            ["begin", "tovek_update_begin", {"filename": "Setup.EXE", "total": 10}],
            ["empty_install", "tovek_update_install", {}],
            ["twelve", "tovek_update_chunk", {"data": twelve}],
            ["bad_base64", "tovek_update_chunk", {"data": "-_"}],
            ["mismatch", "tovek_update_install", {}],
            ["again", "tovek_update_begin", {"filename": "Setup.EXE"}],
            ["three", "tovek_update_chunk", {"data": "QUJD"}],
            ["not_executable", "tovek_update_install", {}],
            ["done", "post", 2],
        ]
        self.serve("/app/update-failures", steps)
        with self.shell("/app/update-failures") as app:
            done = self.result("done")
            time.sleep(2)
            self.assertTrue(app.running(), "no failure may end the shell")

        update_file = os.path.join(self.tmp, "tovek-update", "Setup.EXE")
        invalid_args = "invalid args `{0}` for command `{1}`: "
        self.assertEqual(done["replies"], {
            "chunk_first": refused("no download in progress"),
            "bad_base64_first": refused("bad base64"),
            "install_first": refused("no download in progress"),
            "no_filename": refused(invalid_args.format("filename", "tovek_update_begin")
                                   + "command tovek_update_begin missing required key filename"),
            "negative_total": refused(invalid_args.format("total", "tovek_update_begin")
                                      + "invalid value: integer `-1`, expected u64"),
            "fraction_total": refused(invalid_args.format("total", "tovek_update_begin")
                                      + "invalid type: floating point `1.5`, expected u64"),
            "no_data": refused(invalid_args.format("data", "tovek_update_chunk")
                               + "invalid type: null, expected a string"),
            "passwd": refused("unsupported installer kind"),
            "dots": refused("unsupported installer kind"),
            "non_ascii": refused("bad installer name"),
            "too_long": refused("bad installer name"),
            "begin": ok(update_file),
            "empty_install": refused("incomplete download"),
            "twelve": ok(12),
            "bad_base64": refused("bad base64"),
            "mismatch": refused("size mismatch"),
            "again": ok(update_file),
            "three": ok(3),
            # An .exe is started as it is, and nothing made it executable.
            "not_executable": refused("Failed to start installer: Permission denied (os error 13)"),
        })
        self.assertEqual(done["progress"], [{"received": 12, "total": 10, "percent": 100},
                                            {"received": 3, "total": 0, "percent": -1}])
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "tovek-update"))), ["Setup.EXE"])

    def test_two_instances_download_one_installer_name_without_meeting(self):
        # Instances of one user share the update directory. A writes its installer whole, B
        # begins the same name and writes part of its own, A installs: A's bytes run, never B's
        # half-written ones. Then B finishes and installs its own.
        ran = os.path.join(self.tmp, "ran")

        def installer(who, size):
            body = f"#!/bin/sh\nprintf '{who}\\n' >> '{ran}'\n".encode()
            return body + b"#" * (size - len(body) - 1) + b"\n"
        a, b = installer("A", 600), installer("B", 900)
        begin = ["begin", "tovek_update_begin", {"filename": "Tovek.AppImage"}]
        a_steps = [[begin[0], begin[1], dict(begin[2], total=len(a))]]
        a_steps += [[f"chunk{i}", "tovek_update_chunk", {"data": p}] for i, p in enumerate(chunks_of(a, 200))]
        a_steps += [["a-written", "post", 3], ["a-install", "wait"], ["install", "tovek_update_install", {}],
                    ["a-installed", "post", 3]]
        b_pieces = chunks_of(b, 300)
        b_steps = [[begin[0], begin[1], dict(begin[2], total=len(b))], ["chunk0", "tovek_update_chunk",
                                                                         {"data": b_pieces[0]}],
                   ["b-partial", "post", 1], ["b-finish", "wait"]]
        b_steps += [[f"chunk{i}", "tovek_update_chunk", {"data": p}] for i, p in enumerate(b_pieces) if i > 0]
        b_steps += [["install", "tovek_update_install", {}], ["b-installed", "post", 3]]
        self.serve("/app/update-a", a_steps)
        self.serve("/app/update-b", b_steps)
        update_file = os.path.join(self.tmp, "tovek-update", "Tovek.AppImage")

        def ran_lines():
            try:
                with open(ran) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        with self.shell("/app/update-a") as first, self.shell("/app/update-b") as second:
            self.result("a-written")
            self.result("b-partial")
            # Each wrote a file of its own; B's begin cut nothing of A's.
            self.assertCountEqual(self.update_files().values(), [a, b[:300]])

            self.go("a-install")
            replies = self.result("a-installed")["replies"]
            self.assertEqual(replies["begin"], ok(update_file))
            self.assertEqual(replies["install"], ok(update_file))
            self.assertEqual(first.wait(timeout=20), 0, first.stderr)
            wait_until(lambda: ran_lines(), 10, "the installer to record its run")
            self.assertEqual(ran_lines(), ["A"])
            self.assertCountEqual(self.update_files().values(), [a, b[:300]])

            self.go("b-finish")
            replies = self.result("b-installed")["replies"]
            self.assertEqual(replies["install"], ok(update_file))
            self.assertEqual(second.wait(timeout=20), 0, second.stderr)
            wait_until(lambda: len(ran_lines()) == 2, 10, "the second installer to record its run")
        self.assertEqual(ran_lines(), ["A", "B"])
        self.assertEqual(self.update_files(), {"Tovek.AppImage": b})

    def test_a_window_closed_mid_download_takes_only_its_own_file(self):
        # Two instances download; each, when its window is closed or it is ended by a signal,
        # removes what it wrote.
        for who in ("a", "b"):
            self.serve(f"/app/update-close-{who}", [
                ["begin", "tovek_update_begin", {"filename": "Tovek.AppImage", "total": 1000}],
                ["chunk", "tovek_update_chunk", {"data": base64.b64encode(who.encode() * 100).decode()}],
                [f"{who}-partial", "post", 1], [f"{who}-close", "wait"],
                ["close", "tovek_window_ctl", {"op": "close"}]])
        with self.shell("/app/update-close-a") as first, self.shell("/app/update-close-b") as second:
            self.result("a-partial")
            self.result("b-partial")
            self.assertCountEqual(self.update_files().values(), [b"a" * 100, b"b" * 100])
            self.go("a-close")
            self.assertEqual(first.wait(timeout=20), 0, first.stderr)
            self.assertEqual(list(self.update_files().values()), [b"b" * 100])
            # A signal takes its own way out, which removes the file too.
            os.kill(second.pid, signal.SIGTERM)
            self.assertEqual(second.wait(timeout=20), -signal.SIGTERM, second.stderr)
        self.assertEqual(self.update_files(), {})

    def test_a_chunk_that_cannot_be_written_leaves_nothing(self):
        disk = os.path.join(self.tmp, "small")
        os.mkdir(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tovek-small", disk], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        steps = [["begin", "tovek_update_begin", {"filename": "Tovek.AppImage"}],
                 ["fits", "tovek_update_chunk", {"data": base64.b64encode(b"x" * 1000).decode()}],
                 ["full", "tovek_update_chunk", {"data": base64.b64encode(b"y" * 128 * 1024).decode()}],
                 ["after", "tovek_update_chunk", {"data": "QUJD"}],
                 ["install", "tovek_update_install", {}],
                 ["done", "post", 1]]
        self.serve("/app/update-full", steps)
        with self.shell("/app/update-full", {"TMPDIR": disk}) as app:
            done = self.result("done")
            files = self.update_files(disk)
            self.assertTrue(app.running(), "a full disk must not end the shell")
        self.assertEqual(done["replies"], {
            "begin": ok(os.path.join(disk, "tovek-update", "Tovek.AppImage")),
            "fits": ok(1000),
            "full": refused("No space left on device (os error 28)"),
            "after": refused("No such file or directory (os error 2)"),
            "install": refused("incomplete download"),
        })
        self.assertEqual(files, {}, "no partial installer is left on the disk")

    def test_only_the_panel_in_the_main_window_may_update(self):
        steps = [["begin", "tovek_update_begin", {"filename": "x.AppImage"}],
                 ["chunk", "tovek_update_chunk", {"data": "IyEvYmluL3NoCg=="}],
                 ["install", "tovek_update_install", {}],
                 ["done", "post", 0]]
        # A sub-domain page passes the access check; the shell only starts on the panel host, so
        # the panel page leads the main window there.
        self.plat.page("/app/update-elsewhere", fixture_page(UPDATE_JS + "run(%s);" % json.dumps(steps)),
                       host="a.tovek.io")
        self.plat.page("/app/update-hop", fixture_page(
            "location.href = 'https://a.tovek.io/app/update-elsewhere';"))
        with self.shell("/app/update-hop"):
            done = self.result("done")
        guard = refused("update: not the application's own page")
        self.assertEqual(done["replies"], {"begin": guard, "chunk": guard, "install": guard})
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "tovek-update")))


if __name__ == "__main__":
    unittest.main()
