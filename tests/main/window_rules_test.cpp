/*
 * Checks the rules for further windows: their label, their title and their size limits. Labels are
 * tested with a table and then byte by byte, first in the current locale and then in a Latin-1 one
 * built for the test with localedef. That second pass changes the process's locale and the LOCPATH
 * variable, and puts the locale back and unsets the variable at its end. Titles and sizes are
 * plain input and result pairs.
 */
#include "src/commands/window_rules.hpp"

#include "tovek/build_settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovek::app {
namespace {

// A missing label (nullopt) and an empty one are separate inputs, though both lead to the default
// label.
struct LabelCase {
  const char* what;
  std::optional<std::string> label;
  std::string expected;
};

TEST(FurtherWindowLabel, KeepsAllowedCharactersUpToTheLimit) {
  // 30 times 'a' and 30 times 'B', so the first 48 are 30 'a' and 18 'B'. The change of letter
  // shows that the front is kept and not the end.
  const std::string allowed_60 = std::string(30, 'a') + std::string(30, 'B');
  const std::string allowed_48 = allowed_60.substr(0, 48);
  std::string spaced;  // 60 allowed characters, each after one that is dropped
  // Gives 120 characters, ".a.a" and so on. Cutting at 48 before dropping the dots would leave
  // only 24, so the row expecting 48 fixes the order: drop first, then count.
  for (char c : allowed_60) spaced += std::string(".") + c;
  // The NUL row passes the length 3, since a string built from the bare literal would end at the
  // NUL and hold only "a".
  const std::vector<LabelCase> cases = {
      {"missing", std::nullopt, "tovek-game"},
      {"empty", "", "tovek-game"},
      {"only dropped characters", " !.*/:\t", "tovek-game"},
      {"only non-ASCII", "\xd8\xaa\xd9\x88\xd9\x88\xdb\x8c\xda\xa9", "tovek-game"},
      {"space and mark dropped", "my window!", "mywindow"},
      {"every allowed kind kept in order", "Az-09_zA", "Az-09_zA"},
      {"non-ASCII letters dropped", "caf\xc3\xa9-\xc3\x80", "caf-"},
      {"47 characters", allowed_60.substr(0, 47), allowed_60.substr(0, 47)},
      {"48 characters", allowed_48, allowed_48},
      {"49 characters", allowed_60.substr(0, 49), allowed_48},
      {"60 characters keep their first 48", allowed_60, allowed_48},
      {"dropped characters do not count", spaced, allowed_48},
      {"the default itself", "tovek-game", "tovek-game"},
      {"a pattern's star dropped", "tovek-battle-*", "tovek-battle-"},
      {"a NUL byte dropped", std::string("a\0b", 3), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(further_window_label(c.label), c.expected) << c.what;
}

// Written as plain ranges and not with std::isalnum, so the expected answer does not move with the
// locale under test.
bool ascii_label_char(int byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '_';
}

// The leading "x" keeps the label from becoming empty when the byte is dropped; an empty result
// would turn into the default label and hide what happened to the byte.
void expect_only_ascii_kept() {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(further_window_label("x" + one), ascii_label_char(byte) ? "x" + one : "x") << "byte " << byte;
  }
}

// Runs a program by name with its own arguments (no shell), its output dropped; true on status 0.
bool run_quietly(std::vector<std::string> args) {
  // The pointers refer to the strings in args, which must not change until the spawn is done. The
  // null pointer ends the list, as the call requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number directly instead of setting errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: after a failed spawn pid is not a child's, and waitpid with 0 would wait
  // for any child in the process group. A program ended by a signal counts as failed.
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// GTK takes the locale from the environment; in a single-byte locale the C library counts
// letters such as 0xC0 (A with grave in Latin-1) as alphanumeric, and a label must not.
TEST(FurtherWindowLabel, KeepsOnlyAsciiInASingleByteLocale) {
  expect_only_ascii_kept();

  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tovek-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = "en_US.ISO-8859-1";
  // Needs both a zero status and the character table on disk. The directory is removed before the
  // skip because GTEST_SKIP returns from the test.
  if (!run_quietly({"localedef", "-i", "en_US", "-f", "ISO-8859-1", (dir / name).string()}) ||
      !std::filesystem::exists(dir / name / "LC_CTYPE")) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef cannot build a Latin-1 locale here (Debian package `locales`)";
  }
  ::setenv("LOCPATH", dir.c_str(), 1);
  // A null name only asks for the current locale. The answer is copied because a later setlocale
  // call may overwrite the returned text.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  // LOCPATH has to be set by now, as the C library looks there for the locale by name.
  ASSERT_NE(std::setlocale(LC_CTYPE, name.c_str()), nullptr);
  // Shows that the new locale is in force; without that, the pass below would prove no more than
  // the first one.
  EXPECT_TRUE(std::isalnum(0xC0)) << "the locale should count 0xC0 as a letter";
  expect_only_ascii_kept();
  (void)std::setlocale(LC_CTYPE, before.c_str());
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

// Only a missing title falls back to the setting; an empty title is kept as given.
TEST(DefaultWindowTitle, GivenTitleOrTheSetting) {
  EXPECT_EQ(default_window_title(std::nullopt), std::string(build::default_window_title));
  EXPECT_EQ(default_window_title(""), "");
  EXPECT_EQ(default_window_title("Other"), "Other");
}

struct SizeCase {
  const char* what;
  SizeLimits limits;
  std::optional<double> value;
  double expected;
};

// Missing values give the default and others are clamped without rounding: 319.5 becomes 320,
// while 1000.4 stays. Resizes and new windows share defaults and maximums but not minimums, so a
// width of 400 is kept on a resize, whereas a new window would get 480.
TEST(WindowSizeLimits, DefaultsAndBounds) {
  const std::vector<SizeCase> cases = {
      {"resize width missing", resize_width, std::nullopt, 1280},
      {"resize width kept", resize_width, 1000.4, 1000.4},
      {"resize width below the minimum", resize_width, 100, 320},
      {"resize width just below the minimum", resize_width, 319.5, 320},
      {"resize width at the minimum", resize_width, 320, 320},
      {"resize width negative", resize_width, -5, 320},
      {"resize width at the maximum", resize_width, 7680, 7680},
      {"resize width just above the maximum", resize_width, 7680.5, 7680},
      {"resize width far above", resize_width, 10000, 7680},
      {"resize height missing", resize_height, std::nullopt, 800},
      {"resize height below the minimum", resize_height, 50, 240},
      {"resize height at the minimum", resize_height, 240, 240},
      {"resize height at the maximum", resize_height, 4320, 4320},
      {"resize height above the maximum", resize_height, 4321, 4320},
      {"resize height far above", resize_height, 10000, 4320},
      {"new width missing", new_window_width, std::nullopt, 1280},
      {"new width below the minimum", new_window_width, 200, 480},
      {"new width just below the minimum", new_window_width, 479, 480},
      {"new width kept", new_window_width, 481, 481},
      {"new width above the maximum", new_window_width, 7681, 7680},
      {"new height missing", new_window_height, std::nullopt, 800},
      {"new height below the minimum", new_window_height, 100, 360},
      {"new height at the minimum", new_window_height, 360, 360},
      {"new height above the maximum", new_window_height, 1e9, 4320},
      {"a resize may go below the smallest new window", resize_width, 400, 400},
  };
  // Exact comparison of doubles holds here because the result is either the input unchanged or one
  // of the limits.
  for (const auto& c : cases) EXPECT_EQ(limited_size(c.value, c.limits), c.expected) << c.what;
}

}  // namespace
}  // namespace tovek::app
