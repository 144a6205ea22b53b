// Programs started by the shell, run for real: their signal state and the bounded wait.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "src/util/os_error.hpp"
#include "src/util/process.hpp"

namespace fs = std::filesystem;

namespace tovek::app {
namespace {

using namespace std::chrono_literals;

// Ends the test when a child is left unreaped.
void expect_no_child_left() {
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/process-test-XXXXXX";
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// What a child reports of the signal state it started with.
std::string child_signal_state(bool from_worker_thread) {
  TempDir dir;
  std::string out = (dir.path / "state").string();
  ::setenv("SIGNAL_STATE_OUT", out.c_str(), 1);
  std::expected<ExitStatus, std::string> status = std::unexpected(std::string("not run"));
  auto run = [&] { status = run_and_wait(SIGNAL_STATE, {"x"}); };
  if (from_worker_thread) {
    std::thread(run).join();
  } else {
    run();
  }
  ::unsetenv("SIGNAL_STATE_OUT");
  EXPECT_TRUE(status && status->exited && status->code == 0) << (status ? "" : status.error());
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartedProgram, BeginsWithDefaultDispositionsAndNothingBlocked) {
  // As in the shell: SIGPIPE ignored (and here SIGHUP too); and a thread with signals blocked.
  auto* previous = std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  std::string on_main = child_signal_state(false);
  std::string on_worker = child_signal_state(true);  // a new thread inherits the blocked set
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::signal(SIGHUP, SIG_DFL);
  std::signal(SIGPIPE, previous);

  // (The C library's two internal signals, which it keeps ignored, are not shown through it.)
  EXPECT_EQ(on_main, "signal_state x|ignored|blocked\n");
  EXPECT_EQ(on_worker, "signal_state x|ignored|blocked\n");
  expect_no_child_left();
}

TEST(BoundedRun, EndsInTimeAsBefore) {
  struct Case {
    std::string script;
    bool exited;
    int code;
  };
  for (const auto& c : {Case{"exit 0", true, 0}, Case{"exit 3", true, 3}, Case{"kill -INT $$", false, SIGINT}}) {
    auto status = run_and_wait_within("sh", {"-c", c.script}, 5s);
    ASSERT_TRUE(status.has_value()) << c.script << ": " << status.error();
    EXPECT_EQ(status->exited, c.exited) << c.script;
    EXPECT_EQ(status->code, c.code) << c.script;
  }
  auto missing = run_and_wait_within("tovek-no-such-program", {}, 5s);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
  expect_no_child_left();
}

TEST(BoundedRun, AProgramThatHangsIsEndedAndReaped) {
  // One that ends on SIGTERM, and one that ignores it and needs SIGKILL.
  for (std::string script : {"exec sleep 60", "trap '' TERM; exec sleep 60"}) {
    auto started = std::chrono::steady_clock::now();
    auto status = run_and_wait_within("sh", {"-c", script}, 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(status.has_value()) << script;
    EXPECT_EQ(status.error(), os_error_text(ETIMEDOUT)) << script;
    EXPECT_GE(took, 300ms) << script;
    EXPECT_LT(took, 300ms + run_end_grace + 5s) << script << ": it must not wait for the program";
    expect_no_child_left();
  }
}

}  // namespace
}  // namespace tovek::app
