// The shell's ways out: the exit signals and the end of the event loop alike give running
// sign-in work its chance to finish and leave no `device.lock` of this process behind.
#pragma once

namespace tovek::shell {
class App;
}

namespace tovek::app {

// Catches SIGTERM, SIGINT and SIGHUP from now on (children start with the default action again,
// as exec resets caught signals). On one of them: the application, once known, is asked to
// close its windows; sign-in work gets up to 5 s (a second signal cuts that short); then every
// lock this process still holds is removed and the process ends of that signal.
void catch_exit_signals();

// The application that a signal closes; null once its event loop has ended.
void set_app_to_close(shell::App* app);

// Ends the process with `status` once running sign-in work has finished (it is bounded by its
// calls) and no lock of this process is left; after a signal, ends it of that signal instead.
[[noreturn]] void exit_shell(int status);

}  // namespace tovek::app
