#include "src/util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <algorithm>
#include <cerrno>

#include "src/util/os_error.hpp"

extern char** environ;

namespace tovek::app {

namespace {

std::expected<pid_t, std::string> spawn(const std::string& program, const std::vector<std::string>& args,
                                        ProcessOptions options) {
  std::vector<std::string> argv_text;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  for (const auto& a : argv_text)
    if (a.find('\0') != std::string::npos) return std::unexpected(std::string(nul_byte_error));
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const Stdio modes[] = {options.in, options.out, options.err};
  for (int fd = 0; fd < 3; ++fd)
    if (modes[fd] == Stdio::Null)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Libraries in the shell open descriptors without close-on-exec; a child gets only its three streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The shell ignores SIGPIPE and a thread may block signals; a child starts as from a terminal,
  // with every signal at its default and none blocked (the C library keeps its own two ignored).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  return pid;
}

// Waits for the child to end, at most `limit`: true once it ended and was reaped into `status`,
// false when it still runs. Time spent in a signal handler counts against the limit.
std::expected<bool, int> wait_within(pid_t pid, std::chrono::milliseconds limit, int& status) {
  // Without a process descriptor (an old kernel, no descriptors left) the wait looks every 10 ms.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::expected<bool, int> result = false;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result = true;
      break;
    }
    if (done < 0 && errno != EINTR) {
      result = std::unexpected(errno);
      break;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      (void)::poll(&entry, 1, static_cast<int>(left));
    } else {
      (void)::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

std::expected<int, int> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

ExitStatus exit_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
  return ExitStatus{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

std::expected<ExitStatus, std::string> run_and_wait(const std::string& program,
                                                    const std::vector<std::string>& args, ProcessOptions options) {
  auto pid = spawn(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  auto status = wait_blocking(*pid);
  if (!status) return std::unexpected(os_error_text(status.error()));
  return exit_status(*status);
}

std::expected<ExitStatus, std::string> run_and_wait_within(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::milliseconds limit,
                                                           ProcessOptions options) {
  auto pid = spawn(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  auto ended = wait_within(*pid, limit, status);
  if (!ended) return std::unexpected(os_error_text(ended.error()));
  if (*ended) return exit_status(status);
  // Too slow: asked to end, then made to, and always reaped, so no zombie stays.
  ::kill(*pid, SIGTERM);
  auto after_term = wait_within(*pid, run_end_grace, status);
  if (after_term && !*after_term) {
    ::kill(*pid, SIGKILL);
    (void)wait_blocking(*pid);
  }
  return std::unexpected(os_error_text(ETIMEDOUT));
}

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& args,
                                                ProcessOptions options) {
  auto pid = spawn(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  // The main loop collects the exit status, so no zombie stays behind.
  g_child_watch_add(
      *pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace tovek::app
