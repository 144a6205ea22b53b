"""The window never stays dead: a killed web content process, a platform that cannot be reached
and a certificate that fails, met by the real shell in a real window."""

import os
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (PANEL_ADDRESS, ATTEMPT_JS, Platform, descendants, fixture_page, ok, press, processes_named,
                     shell_binary, start, wait_until)
from signin_store import SigninScenario, stored

# A page whose load calls a granted command and reports the answer, so a test sees both that the
# page came back and that calls work again.
CALLING_PAGE = fixture_page(ATTEMPT_JS + """
attempt('plugin:app|name', {}).then(function (r) { post('page-up', {href: location.href, answer: r}); });
""")
START = "https://app.tovek.io/app/recovery"
UNREACHABLE = "cannot be reached"


def web_processes(app):
    """The shell's web content processes (not its network process)."""
    return processes_named("WebKitWebProces", descendants(app.pid))


def kill_web_processes(app):
    pids = wait_until(lambda: web_processes(app), 10, "a web content process")
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    # Gone for sure before the test looks for the page coming back.
    wait_until(lambda: not set(pids) & set(descendants(app.pid)), 10, "the killed processes gone")


def looks_like_error_page(window):
    """The error page's own colours: its pale ground and its blue button, not a blank white view."""
    img = window.screenshot(None)
    step = 8
    colours = {img.pixel(x, y) for x in range(0, img.width, step) for y in range(0, img.height, step)}
    return (0xF4, 0xF5, 0xF7) in colours and (0x2F, 0x6F, 0xDE) in colours


class CertificateServer:
    """An HTTPS server on 127.0.0.2:443 with a certificate no one trusts; counts connections."""

    def __init__(self, host):
        self.dir = tempfile.mkdtemp(prefix="badcert-")
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", f"/CN={host}", "-addext", f"subjectAltName=DNS:{host}",
                        "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.2", 443))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.connections = 0
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.connections += 1
            conn.settimeout(2)
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(1)
            except (ssl.SSLError, OSError):
                pass

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


class Recovery(unittest.TestCase):
    def setUp(self):
        self.plat = Platform()
        self.plat.page("/app/recovery", CALLING_PAGE)

    def page_up(self, since, timeout=20):
        result = self.plat.wait_result("page-up", since=since, timeout=timeout)
        self.assertEqual(result["data"]["answer"], ok("Tovek-automation"), result)
        return result

    def test_killed_web_process_is_replaced_until_it_dies_again_and_again(self):
        with start([shell_binary(), START]) as app:
            self.page_up(self.plat.mark(), timeout=30)
            window = app.window()
            # Twice in a row: each time the page is loaded again by itself, and calls work again.
            for attempt in range(2):
                with self.subTest(kill=attempt + 1):
                    since = self.plat.mark()
                    kill_web_processes(app)
                    self.page_up(since)
            self.assertEqual(app.stderr.count("loading its page again"), 2, app.stderr)
            # Once more within the minute: the crash page, and no loading again.
            kill_web_processes(app)
            app.wait_output("crashed 3 times within a minute; not loading again")
            since = self.plat.mark()
            wait_until(lambda: looks_like_error_page(window), 10, "the error page on screen")
            time.sleep(3)
            self.assertEqual(self.plat.requests(path="/app/recovery", since=since), [])
            # The user may try again with the page's one button, reached from the keyboard.
            press(window, "Tab", "Return")
            self.page_up(since)

    def test_unreachable_first_load_shows_error_page_then_loads_by_itself(self):
        # Two tries are dropped: the first load and the one after 2 s; the one after 4 s more loads.
        self.plat.route("/app/automation", host="app.tovek.io", drop=True, times=2)
        since = self.plat.mark()
        with start([shell_binary()]) as app:
            window = app.window()
            app.wait_output(UNREACHABLE)
            wait_until(lambda: looks_like_error_page(window), 10, "the error page on screen")
            loaded = self.plat.wait_result("panel-loaded", since=since, timeout=30)
            self.assertEqual(loaded["data"]["href"], PANEL_ADDRESS)
            self.assertIn("trying again in 2 s", app.stderr)
            self.assertIn("trying again in 4 s", app.stderr)
            self.assertEqual(app.stderr.count(UNREACHABLE), 2, app.stderr)
            # The log names the platform's origin only, never the whole address.
            self.assertNotIn("standalone", app.stderr)
            self.assertEqual(len(self.plat.requests(path="/app/automation", since=since)), 3)

    def test_network_change_tries_again_at_once(self):
        # Three dropped tries leave an 8 s wait; a change of the network cuts it short.
        self.plat.route("/app/recovery", host="app.tovek.io", drop=True, times=3)
        with start([shell_binary(), START]) as app:
            app.wait_output("trying again in 8 s", timeout=30)
            since = self.plat.mark()
            subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
            try:
                app.wait_output("network changed; trying the page of https://app.tovek.io in window main again")
                self.page_up(since)
            finally:
                subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=False)

    def test_certificate_failure_is_shown_and_not_tried_again(self):
        host = "untrusted.tovek.io"
        server = CertificateServer(host)
        with open("/etc/hosts") as f:
            hosts = f.read()
        try:
            with open("/etc/hosts", "a") as f:
                f.write(f"127.0.0.2\t{host}\n")
            self.plat.page("/app/hop", fixture_page(f"location.href = 'https://{host}/app/automation';"))
            with start([shell_binary(), "https://app.tovek.io/app/hop"]) as app:
                window = app.window()
                app.wait_output("not tried again", timeout=30)
                self.assertIn(f"page of https://{host} in window main failed to load", app.stderr)
                wait_until(lambda: looks_like_error_page(window), 10, "the error page on screen")
                seen = server.connections
                self.assertGreaterEqual(seen, 1)
                # Longer than the first wait of an unreachable page: nothing tries again.
                time.sleep(4)
                self.assertEqual(server.connections, seen)
                self.assertEqual(app.stderr.count("not tried again"), 1)
                # F5 tries again, with the same checks, and fails the same way.
                press(window, "F5")
                wait_until(lambda: app.stderr.count("not tried again") == 2, 15, "a second try")
                self.assertGreater(server.connections, seen)
                self.assertNotIn(UNREACHABLE, app.stderr)
        finally:
            server.close()
            with open("/etc/hosts", "w") as f:
                f.write(hosts)

    def test_failure_of_another_kind_is_shown_and_not_tried_again(self):
        # A platform that redirects for ever fails the load, but not for a network reason.
        self.plat.route("/app/loop", host="app.tovek.io", status=302, headers={"Location": "/app/loop"})
        with start([shell_binary(), "https://app.tovek.io/app/loop"]) as app:
            window = app.window()
            app.wait_output("page of https://app.tovek.io in window main failed to load", timeout=30)
            wait_until(lambda: looks_like_error_page(window), 10, "the error page on screen")
            since = self.plat.mark()
            time.sleep(3)
            self.assertEqual(self.plat.requests(path="/app/loop", since=since), [])
            self.assertNotIn(UNREACHABLE, app.stderr)

    def test_remote_page_cannot_open_the_error_pages(self):
        # Neither the button's address nor a page itself: the scheme is the shell's alone.
        self.plat.page("/app/reach", fixture_page("""
setTimeout(function () { location.href = 'tovek-error://localhost/retry'; }, 100);
setTimeout(function () { location.href = 'tovek-error://localhost/crashed'; }, 600);
setTimeout(function () { post('stayed', {href: location.href}); }, 2000);
"""))
        since = self.plat.mark()
        with start([shell_binary(), "https://app.tovek.io/app/reach"]) as app:
            stayed = self.plat.wait_result("stayed", since=since)
            self.assertEqual(stayed["data"]["href"], "https://app.tovek.io/app/reach")
            self.assertEqual(len(self.plat.requests(path="/app/reach", since=since)), 1)
            self.assertTrue(app.running())

    def test_f5_reloads_a_further_window_alone(self):
        self.plat.page("/app/opener", fixture_page(ATTEMPT_JS + f"""
attempt('tovek_open_window', {{url: '{START}?w=second', label: 'private-1', title: 'Second'}})
  .then(function (r) {{ post('opened', r); }});
"""))
        since = self.plat.mark()
        with start([shell_binary(), "https://app.tovek.io/app/opener"]) as app:
            self.assertEqual(self.plat.wait_result("opened", since=since)["data"]["ok"], True)
            self.assertTrue(self.page_up(since)["data"]["href"].endswith("?w=second"))
            second = app.window(title="Second")
            since = self.plat.mark()
            press(second, "F5")
            self.assertTrue(self.page_up(since)["data"]["href"].endswith("?w=second"))
            # The main window's page was not loaded again.
            self.assertEqual(self.plat.requests(path="/app/opener", since=since), [])

    def test_f5_and_ctrl_r_reload_the_page(self):
        with start([shell_binary(), START]) as app:
            self.page_up(self.plat.mark(), timeout=30)
            window = app.window()
            for keys in (["F5"], ["ctrl+r"]):
                with self.subTest(keys=keys):
                    since = self.plat.mark()
                    press(window, *keys)
                    self.page_up(since)


class CallOfALostDocument(SigninScenario):
    def test_job_finishes_unseen_and_the_page_comes_back(self):
        # The platform holds the sign-in job's first reply while the page's process is killed.
        self.plat.json_reply("/api/sso/ticket", {"ticket": "platform-ticket-0123456789"}, delay=3)
        self.plat.json_reply("/api/sso/client-session",
                             {"user": {"id": "u-7"}, "token": "session-access-1", "refreshToken": "minted-0123456789"})
        self.plat.page("/app/recovery", CALLING_PAGE)
        self.plat.page("/app/recovery", fixture_page(ATTEMPT_JS + """
attempt('tovek_signin_mint', {access: 'page-access'}).then(function (r) { post('minted', r); });
"""), times=1)
        with start([shell_binary(), START], extra_env={"TOVEK_SIGNIN_DIR": self.dir}) as app:
            self.plat.wait_request(path="/api/sso/ticket", since=self.since, timeout=30)
            kill_web_processes(app)
            app.wait_output("mint: shared record written", timeout=20)
            result = self.plat.wait_result("page-up", since=self.since)
            self.assertEqual(result["data"]["answer"], ok("Tovek-automation"))
            # The job's answer went nowhere: its document is gone, and the new one asked nothing.
            self.assertEqual(self.plat.results("minted", since=self.since), [])
            self.assertEqual(stored()["user_id"], "u-7")
            self.assertTrue(app.running())


class ResetOverRecovery(unittest.TestCase):
    """A sign-out elsewhere sends the window to its start address whatever recovery is busy with:
    the waiting retry of a failed page, a content process that dies or F5 while the reset loads."""
    START = "https://app.tovek.io/app/start"

    def setUp(self):
        self.plat = Platform()
        self.plat.clear()
        self.dir = tempfile.mkdtemp(prefix="signin-")
        self.plat.page("/app/start", fixture_page("post('landed', {href: location.href});"))

    def shell(self):
        # The first load moves on to a page inside; the reset's load is answered late.
        self.plat.page("/app/start", fixture_page("setTimeout(function () { location.href = '/app/deep'; }, 200);"),
                       times=1)
        return start([shell_binary(), self.START], extra_env={"TOVEK_SIGNIN_DIR": self.dir})

    def sign_out_elsewhere(self):
        self.plat.page("/app/start", fixture_page("post('landed', {href: location.href});"), delay=4, times=1)
        since = self.plat.mark()
        with open(os.path.join(self.dir, "signed-out-at"), "w") as f:
            f.write(f"{int(time.time() * 1000)}\n")
        return since

    def landed_at_start(self, since):
        landed = self.plat.wait_result("landed", since=since, timeout=20)
        self.assertEqual(landed["data"]["href"], self.START)
        time.sleep(2)
        self.assertEqual(self.plat.requests(path="/app/deep", since=since), [])

    def test_retry_of_the_error_page_does_not_undo_the_reset(self):
        self.plat.route("/app/deep", host="app.tovek.io", drop=True)
        with self.shell() as app:
            # The next try is due while the reset's load waits for its answer.
            app.wait_output("trying again in 4 s", timeout=30)
            since = self.sign_out_elsewhere()
            self.landed_at_start(since)
            self.assertEqual(app.stderr.count(UNREACHABLE), 2, app.stderr)

    def test_reset_load_outlives_a_crash_and_f5(self):
        # While the reset's load waits for its answer, the window's own recovery must not put the
        # page it replaces back.
        self.plat.page("/app/deep", fixture_page("post('deep', {});"))
        for what in ("process killed", "F5"):
            with self.subTest(what):
                since = self.plat.mark()
                with self.shell() as app:
                    self.plat.wait_result("deep", since=since, timeout=30)
                    window = app.window()
                    since = self.sign_out_elsewhere()
                    self.plat.wait_request(path="/app/start", since=since, timeout=10)
                    if what == "F5":
                        press(window, "F5")
                    else:
                        kill_web_processes(app)
                        app.wait_output("loading its page again")
                    self.landed_at_start(since)

if __name__ == "__main__":
    unittest.main()
