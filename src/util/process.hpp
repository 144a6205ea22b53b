// Starting external programs by name or path with an argument list, never through a shell.
#pragma once
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace tovek::app {

enum class Stdio { Inherit, Null };

struct ProcessOptions {
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

// How a waited-for program ended.
struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;
};

// Errors are the texts a page receives: the system error text, or the NUL-byte text.
// `program` without a '/' is looked up on PATH.
// The child starts with only its standard input, output and error open, every signal at its
// default disposition and none blocked.
std::expected<ExitStatus, std::string> run_and_wait(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    ProcessOptions options = {});
// The same, but waits at most `limit`: a program still running then gets SIGTERM, and SIGKILL
// when it has not ended `run_end_grace` later; it is reaped either way and the result is the
// timed-out error text.
inline constexpr std::chrono::milliseconds run_end_grace{500};
std::expected<ExitStatus, std::string> run_and_wait_within(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::milliseconds limit,
                                                           ProcessOptions options = {});
// Starts the program and does not wait; it is reaped in the background.
std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& args,
                                                ProcessOptions options = {});

}  // namespace tovek::app
