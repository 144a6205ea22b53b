/*
 * Runs helper programs and gives tests temporary directories, files and environment changes that
 * are undone at scope end. Both ways of starting a program build an environment with make_env and
 * go through spawn, which joins standard output and error into one pipe. run_process feeds the
 * input, reads until end of file or the time limit, then reaps the process. Child keeps its
 * process running, hands out its output line by line and ends it in the destructor. EnvOverride
 * changes the environment of the whole test process, so programs started during its life inherit
 * the changes.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovek::signin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts from the current environment; an entry in `extra` with a value sets or replaces the
// variable, and one without a value removes it.
std::vector<std::string> make_env(const std::map<std::string, std::optional<std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Only the first '=' separates, so "A=b=c" gives A the value "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow from `v`, which must outlive them unchanged. The closing null marks the end
// of the list for posix_spawnp.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns argv with stdin from `in_fd` (or /dev/null) and stdout+stderr to `out_fd`.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int in_fd, int out_fd,
            int close_in_child[2]) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
  // Entries of -1 are skipped. Pipe ends opened with O_CLOEXEC need no closing here, as they
  // vanish at exec, while the copies made by dup2 stay open.
  for (int i = 0; i < 2; ++i) {
    if (close_in_child[i] >= 0) posix_spawn_file_actions_addclose(&fa, close_in_child[i]);
  }
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/signin-test-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so `templ` holds the real path
  // afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Errors are collected and dropped, because a destructor must not throw.
  std::error_code ec;
  // Tests may leave directories without write permission behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void EnvOverride::remember(const std::string& name) {
  // Only the value before the first change counts: after set("A", "1") and set("A", "2"), the
  // destructor must bring back what A was before both.
  if (saved_.count(name)) return;
  const char* v = std::getenv(name.c_str());
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void EnvOverride::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvOverride::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

EnvOverride::~EnvOverride() {
  for (const auto& [k, v] : saved_) {
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::optional<std::string>>& extra_env,
                          std::chrono::milliseconds limit) {
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the child from inheriting our end of its input pipe; holding that open itself,
  // it would never see end of input. Our copies of the child's ends are closed after the spawn for
  // the same reason: the read loop ends only when no writer is left.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int close_child[2] = {-1, -1};
  const pid_t pid = spawn(argv, make_env(extra_env), in_pipe[0], out_pipe[1], close_child);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Small inputs fit in the pipe buffer.
  if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);

  ProcessResult result;
  const auto deadline = Clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the top, where the deadline check records it.
    if (r <= 0) continue;
    const auto n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  // A process over its limit is killed first, so that the waitpid below can return.
  if (result.timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // After a time-out or death by a signal, exit_code keeps its initial value.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

Child::Child(const std::vector<std::string>& argv,
             const std::map<std::string, std::optional<std::string>>& extra_env) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int close_child[2] = {-1, -1};
  pid_ = spawn(argv, make_env(extra_env), -1, out_pipe[1], close_child);
  ::close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // wait also returns -1 for a child that died of the signal, so reaped_ tells that apart from
    // one still running, which then gets SIGKILL.
    if (wait(std::chrono::seconds(3)) == -1 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

// Text after the newline stays in buffer_ for the next call: with "a\nb" read, this call returns
// "a" and keeps "b". Time-out and end of output both give nullopt, and an unfinished last line is
// not returned.
std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r <= 0) continue;
    char buf[1024];
    const auto n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

// Polls every 10 ms, and at least once even with a zero limit. The result is -1 when time runs
// out, when a signal ended the child and when it was reaped before.
int Child::wait(std::chrono::milliseconds limit) {
  if (reaped_) return -1;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // From here on the pid may belong to another process, so neither a later wait nor the
      // destructor may use it.
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::filesystem::path binary_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tovek::signin::testing
