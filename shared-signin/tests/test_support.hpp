// Helpers for the sign-in library's tests: throw-away directories, environment overrides and
// child processes with a time bound.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovek::signin::testing {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets or unsets environment variables for one scope and puts the old values back.
class EnvOverride {
 public:
  EnvOverride() = default;
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when it was killed or did not end in time
  bool timed_out = false;
  std::string output;  // standard output and standard error together
};

// Runs `argv` with `extra_env` added to (or, with a null value, removed from) this environment,
// feeding `input` on standard input; kills it after `limit`.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::map<std::string, std::optional<std::string>>& extra_env = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// A started child whose standard output is read line by line.
class Child {
 public:
  Child(const std::vector<std::string>& argv,
        const std::map<std::string, std::optional<std::string>>& extra_env = {});
  ~Child();  // terminates and reaps the child
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit code, or -1 when killed or still running after `limit`.
  int wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  bool reaped_ = false;
};

// The directory of the running test binary, where the helper programs are built.
std::filesystem::path binary_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

}  // namespace tovek::signin::testing
