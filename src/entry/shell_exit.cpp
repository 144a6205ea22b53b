#include "src/entry/shell_exit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/thread.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/downloads.hpp"
#include "shared-signin/src/device_lock.hpp"
#include "src/commands/update.hpp"
#include "src/signin/signin_work.hpp"

namespace tovek::app {

namespace {

constexpr int exit_signals[] = {SIGTERM, SIGINT, SIGHUP};
// How long a signal lets sign-in work go on: the user or the system wants the process gone.
constexpr std::chrono::seconds signal_grace{5};

int signal_pipe[2] = {-1, -1};
std::atomic<shell::App*> app_to_close{nullptr};
std::atomic<int> caught_signal{0};

extern "C" void on_exit_signal(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

bool another_signal_waits() {
  pollfd p{signal_pipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// What this process would otherwise leave behind: its lock files, its unfinished update downloads,
// and the part files of its browser downloads (a signal to the whole group ends the network
// process too, before it removes them). Each is removed only while it is still the file made.
void remove_leftovers() {
  signin::remove_held_device_locks();
  remove_unfinished_downloads();
  shell::remove_partial_downloads();
}

[[noreturn]] void end_of_signal(int sig) {
  remove_leftovers();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  (void)::sigaction(sig, &plain, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);
  std::_Exit(128 + sig);
}

void handle_exit_signals() {
  unsigned char byte = 0;
  for (;;) {
    const auto n = ::read(signal_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1) break;
    return;
  }
  const int sig = byte;
  caught_signal = sig;
  if (auto* app = app_to_close.load()) app->exit(128 + sig);
  const auto until = std::chrono::steady_clock::now() + signal_grace;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until || another_signal_waits()) break;
    if (signin::wait_for_signin_work(std::min(until, now + std::chrono::milliseconds(100)))) break;
  }
  end_of_signal(sig);
}

}  // namespace

void catch_exit_signals() {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot catch exit signals: %s\n", std::strerror(errno));
    return;
  }
  auto thread = runtime::Thread::start(handle_exit_signals, runtime::default_stack_size, "exit-signals");
  if (!thread) {
    std::fprintf(stderr, "cannot catch exit signals: %s\n", std::strerror(thread.error().error_number));
    return;
  }
  thread->detach();
  struct sigaction caught {};
  caught.sa_handler = on_exit_signal;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_RESTART;
  for (int sig : exit_signals) (void)::sigaction(sig, &caught, nullptr);
}

void set_app_to_close(shell::App* app) { app_to_close = app; }

void exit_shell(int status) {
  set_app_to_close(nullptr);
  (void)signin::wait_for_signin_work(std::chrono::steady_clock::now() + signin::signin_work_bound);
  // A signal's own way out is under way on its thread and ends the process of that signal.
  if (caught_signal != 0)
    for (;;) ::pause();
  remove_leftovers();
  std::exit(status);
}

}  // namespace tovek::app
