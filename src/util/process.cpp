#include "src/util/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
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
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  return pid;
}

}  // namespace

std::expected<ExitStatus, std::string> run_and_wait(const std::string& program,
                                                    const std::vector<std::string>& args, ProcessOptions options) {
  auto pid = spawn(program, args, options);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
  return ExitStatus{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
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
