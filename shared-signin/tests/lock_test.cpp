// The device lock and the sign-out stamp with real files and processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/clock.hpp"
#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/signed_out_stamp.hpp"
#include "test_support.hpp"

namespace tovek::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets the modification time of `p` itself (not of a link's target) to now + offset.
void set_mtime(const fs::path& p, std::chrono::milliseconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec +
                  std::chrono::duration_cast<std::chrono::nanoseconds>(offset).count();
  timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ns / 1'000'000'000;
  t[0].tv_nsec = t[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A lock file left by some other holder.
fs::path plant_lock(const fs::path& dir, std::chrono::milliseconds age) {
  fs::create_directories(dir);
  auto lock = dir / "device.lock";
  write_file(lock, "999999\n");
  set_mtime(lock, -age);
  return lock;
}

// A sign-in directory and, beside it, another file of the user's with `text`.
std::pair<fs::path, fs::path> signin_dir_beside_a_file(const TempDir& tmp, const std::string& text) {
  const auto dir = tmp.path() / "signin";
  fs::create_directories(dir);
  write_file(tmp.path() / "victim", text);
  return {dir, tmp.path() / "victim"};
}

std::string own_pid_line() { return std::to_string(::getpid()) + "\n"; }

TEST(DeviceLock, TakesCreatesDirectoryAndReleases) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "signin";
  auto lock = take_device_lock(dir, 3s);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_TRUE(lock->held);
  EXPECT_EQ(lock->path, dir / "device.lock");
  EXPECT_EQ(read_file(dir / "device.lock"), own_pid_line());
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  release_device_lock(*lock);
  EXPECT_FALSE(lock->held);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  release_device_lock(*lock);  // a second release does nothing
  EXPECT_TRUE(fs::exists(dir));
}

TEST(DeviceLock, ResetsDirectoryModeEveryTime) {
  TempDir tmp;
  const auto dir = tmp.path() / "signin";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  {
    auto lock = take_device_lock(dir, 3s);
    ASSERT_TRUE(lock);
  }  // going out of scope releases it
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, StaleLockIsBrokenAtOnce) {
  TempDir tmp;
  plant_lock(tmp.path(), 21s);
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 3s);
  ASSERT_TRUE(lock);
  EXPECT_LT(seconds_since(start), 0.5);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), own_pid_line());
}

TEST(DeviceLock, StaleLockIsBrokenEvenWithZeroTimeout) {
  TempDir tmp;
  plant_lock(tmp.path(), 25s);
  EXPECT_TRUE(take_device_lock(tmp.path(), 0ms));
}

TEST(DeviceLock, YoungLockIsWaitedForThenBusy) {
  TempDir tmp;
  // Young enough to stay below the stale age for the whole wait.
  const auto lock_file = plant_lock(tmp.path(), 16s);
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 3s);
  const double waited = seconds_since(start);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(waited, 2.95);
  EXPECT_LT(waited, 4.5);
  EXPECT_EQ(read_file(lock_file), "999999\n");
}

TEST(DeviceLock, AgeIsCheckedOnEveryAttempt) {
  TempDir tmp;
  // 19 s old: waited for, and broken once it passes 20 s, within the 3 s wait.
  plant_lock(tmp.path(), 19s);
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 3s);
  const double waited = seconds_since(start);
  ASSERT_TRUE(lock);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 2.5);
}

TEST(DeviceLock, FutureModificationTimeIsNeverStale) {
  TempDir tmp;
  const auto lock_file = plant_lock(tmp.path(), -3600s);  // an hour ahead
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 1s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(seconds_since(start), 0.95);
  EXPECT_TRUE(fs::exists(lock_file));
}

TEST(DeviceLock, ZeroTimeoutMakesOneAttempt) {
  TempDir tmp;
  plant_lock(tmp.path(), 1s);
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 0ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_LT(seconds_since(start), 0.2);
  auto free_lock = take_device_lock(tmp.path() / "other", 0ms);
  EXPECT_TRUE(free_lock);
}

TEST(DeviceLock, DirectoryAtLockPathIsBusyNotEndless) {
  TempDir tmp;
  const auto at_lock = tmp.path() / "device.lock";
  fs::create_directories(at_lock / "inside");
  set_mtime(at_lock, -60s);
  const auto start = Clock::now();
  auto lock = take_device_lock(tmp.path(), 1s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(seconds_since(start), 0.95);
  EXPECT_LT(seconds_since(start), 2.5);
  EXPECT_TRUE(fs::is_directory(at_lock / "inside"));
}

TEST(DeviceLock, NeverFollowsALinkAtLockPath) {
  TempDir tmp;
  const auto dir = tmp.path() / "signin";
  fs::create_directories(dir);
  const auto victim = tmp.path() / "victim";
  write_file(victim, "precious");
  const auto link = dir / "device.lock";
  fs::create_symlink(victim, link);

  // A fresh link is a taken lock; nothing is written through it.
  auto busy = take_device_lock(dir, 0ms);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, LockError::Kind::Busy);
  EXPECT_EQ(read_file(victim), "precious");

  // A stale link is removed itself; its target stays as it was.
  set_mtime(link, -30s);
  auto lock = take_device_lock(dir, 0ms);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(victim), "precious");

  // A dangling link: the lock does not create its target.
  release_device_lock(*lock);
  const auto target = tmp.path() / "made-through-link";
  fs::create_symlink(target, link);
  EXPECT_FALSE(take_device_lock(dir, 0ms));
  EXPECT_FALSE(fs::exists(target));
}

TEST(DeviceLock, IoFailureWhenDirectoryCannotBeMade) {
  TempDir tmp;
  write_file(tmp.path() / "file", "x");
  auto lock = take_device_lock(tmp.path() / "file" / "signin", 3s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(lock.error().text.empty());
}

TEST(DeviceLock, SharedTempDirectoryMustBeOwnRealDirectory) {
  TempDir tmp;
  const auto real = tmp.path() / "mine";
  fs::create_directories(real);

  const auto link = tmp.path() / "tovek-signin-link";
  fs::create_symlink(real, link);
  auto via_link = take_device_lock(SigninDir(link, /*in_shared_temp=*/true), 0ms);
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(fs::exists(real / "device.lock"));
  // Outside the shared temporary directory a configured link is used as given.
  EXPECT_TRUE(take_device_lock(SigninDir(link), 0ms));

  EXPECT_TRUE(take_device_lock(SigninDir(tmp.path() / "own", true), 0ms));

  if (::geteuid() != 0) GTEST_SKIP() << "making a directory of another user needs root";
  const auto foreign = tmp.path() / "tovek-signin-foreign";
  fs::create_directories(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  write_file(foreign / "signed-out-at", "123\n");
  const SigninDir planted(foreign, true);
  auto lock = take_device_lock(planted, 0ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(fs::exists(foreign / "device.lock"));
  EXPECT_EQ(read_signed_out_at(planted), 0);
  write_signed_out_at(planted);
  EXPECT_EQ(read_file(foreign / "signed-out-at"), "123\n");
  // The same directory named explicitly is trusted.
  EXPECT_EQ(read_signed_out_at(SigninDir(foreign)), 123);
}

TEST(DeviceLock, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  TempDir tmp;
  auto lock = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(lock);
  // Another process broke the lock as stale and took it.
  fs::remove(lock->path);
  write_file(lock->path, "4242\n");
  release_device_lock(*lock);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), "4242\n");

  // Another holder in this same process: same process id, but another file.
  fs::remove(tmp.path() / "device.lock");
  auto first = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(first);
  fs::remove(first->path);
  // A stale break happens 20 s later; here a short pause is enough for another modification time.
  std::this_thread::sleep_for(50ms);
  auto second = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(second);
  release_device_lock(*first);
  EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  release_device_lock(*second);
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, MovedGuardReleasesOnce) {
  TempDir tmp;
  auto taken = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(taken);
  DeviceLock moved = std::move(*taken);
  EXPECT_FALSE(taken->held);
  EXPECT_TRUE(moved.held);
  EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  moved = DeviceLock();
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

// Age of the file at `p`, by its modification time.
double age_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

TEST(DeviceLock, HolderKeepsItFreshOnlyForItsBound) {
  TempDir tmp;
  auto lock = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(lock);
  lock->keep_fresh(800ms, 100ms);
  // Whatever its age, a peer finds the file fresh again within the interval.
  set_mtime(lock->path, -19s);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(age_of(lock->path), 1.0);
  // Past the bound the holder counts as stuck: the file ages, and a peer breaks it as stale.
  std::this_thread::sleep_for(700ms);
  set_mtime(lock->path, -21s);
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(age_of(lock->path), 20.0);
  auto peer = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(peer);
  release_device_lock(*lock);
  EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));  // the peer's, left alone
  release_device_lock(*peer);
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));

  // A lock kept fresh is released as its own.
  auto kept = take_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(kept);
  kept->keep_fresh(5s, 50ms);
  std::this_thread::sleep_for(200ms);
  release_device_lock(*kept);
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, HeldLocksAreRemovedOnTheWayOut) {
  TempDir tmp;
  auto ours = take_device_lock(tmp.path() / "a", 0ms);
  auto replaced = take_device_lock(tmp.path() / "b", 0ms);
  ASSERT_TRUE(ours && replaced);
  // Broken as stale and taken by another process meanwhile.
  fs::remove(replaced->path);
  write_file(replaced->path, "4242\n");
  remove_held_device_locks();
  EXPECT_FALSE(fs::exists(tmp.path() / "a" / "device.lock"));
  EXPECT_EQ(read_file(tmp.path() / "b" / "device.lock"), "4242\n");
  // The guards have nothing left to release.
  write_file(tmp.path() / "a" / "device.lock", "4343\n");
  release_device_lock(*ours);
  release_device_lock(*replaced);
  EXPECT_EQ(read_file(tmp.path() / "a" / "device.lock"), "4343\n");
  EXPECT_EQ(read_file(tmp.path() / "b" / "device.lock"), "4242\n");
}

TEST(DeviceLock, HeldByAnotherProcess) {
  TempDir tmp;
  Child holder({(testing::binary_dir() / "lock_worker").string(), "hold", tmp.path().string(), "2"});
  ASSERT_EQ(holder.read_line(10s), "held");
  auto busy = take_device_lock(tmp.path(), 500ms);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, LockError::Kind::Busy);
  // The holder lets go after 2 s; a patient waiter gets the lock then.
  auto lock = take_device_lock(tmp.path(), 5s);
  EXPECT_TRUE(lock);
  EXPECT_EQ(holder.wait(5s), 0);
}

TEST(DeviceLock, ProcessesNeverHoldItTogether) {
  TempDir tmp;
  const auto dir = tmp.path() / "signin";
  std::vector<std::unique_ptr<Child>> workers;
  for (int i = 0; i < 6; ++i) {
    workers.push_back(std::make_unique<Child>(
        std::vector<std::string>{(testing::binary_dir() / "lock_worker").string(), "loop", dir.string(), "100"}));
  }
  for (auto& w : workers) EXPECT_EQ(w->wait(60s), 0) << "3: two holders at once; 4: lock failed";
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  EXPECT_FALSE(fs::exists(dir / "holder"));
}

// A holder killed outright leaves its file; once that is past the stale age, the next waiter
// takes the lock at once.
TEST(DeviceLock, KilledHolderIsRecoveredFrom) {
  TempDir tmp;
  const auto dir = tmp.path() / "signin";
  Child holder({(testing::binary_dir() / "lock_worker").string(), "hold", dir.string(), "60"});
  ASSERT_EQ(holder.read_line(10s), "held");
  ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
  EXPECT_EQ(holder.wait(10s), -1);
  ASSERT_TRUE(fs::exists(dir / "device.lock"));
  EXPECT_FALSE(take_device_lock(dir, 0ms));
  set_mtime(dir / "device.lock", -21s);  // as if 21 s had passed
  auto lock = take_device_lock(dir, 0ms);
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_file(dir / "device.lock"), own_pid_line());
}

// Racers that start at the same instant against a stale lock: breaking it may let one of them
// in, never two at once.
TEST(DeviceLock, BreakingAStaleLockLetsOneHolderIn) {
  constexpr int trials = 20;
  for (const int racers : {4, 32}) {
    int doubled = 0;
    for (int trial = 0; trial < trials; ++trial) {
      TempDir tmp;
      const auto dir = tmp.path() / "signin";
      plant_lock(dir, 30s);
      const auto go = dir / "go";
      ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
      std::vector<std::unique_ptr<Child>> workers;
      for (int i = 0; i < racers; ++i) {
        workers.push_back(std::make_unique<Child>(std::vector<std::string>{
            (testing::binary_dir() / "lock_worker").string(), "race", dir.string(), "100"}));
      }
      for (auto& w : workers) ASSERT_EQ(w->read_line(20s), "ready");
      // Opening the FIFO for writing lets every racer go at once. It stays open so that a racer
      // that reaches its own open late goes on as well.
      int gate = -1;
      for (int i = 0; i < 2000 && gate < 0; ++i) {
        gate = ::open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (gate < 0) std::this_thread::sleep_for(5ms);  // no racer has reached its open yet
      }
      ASSERT_GE(gate, 0);
      int holders = 0;
      bool two = false;
      for (auto& w : workers) {
        const int code = w->wait(30s);
        EXPECT_TRUE(code == 0 || code == 3 || code == 5) << "exit " << code;
        holders += code == 0 || code == 3;
        two = two || code == 3;
      }
      ::close(gate);
      EXPECT_GE(holders, 1);
      doubled += two;
    }
    std::printf("%d racers: two holders at once in %d of %d trials\n", racers, doubled, trials);
    EXPECT_EQ(doubled, 0) << racers << " racers";
  }
}

TEST(SignedOutStampFile, WriteThenRead) {
  TempDir tmp;
  const auto dir = tmp.path() / "new" / "signin";
  EXPECT_EQ(read_signed_out_at(dir), 0);  // no directory, no file
  const auto before = now_ms();
  write_signed_out_at(dir);
  const auto text = read_file(dir / "signed-out-at");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  const auto stamp = read_signed_out_at(dir);
  EXPECT_EQ(std::to_string(stamp) + "\n", text);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, now_ms());
  write_signed_out_at(dir);
  EXPECT_GT(read_signed_out_at(dir), stamp);
}

TEST(SignedOutStampFile, StaysAheadOfAStampFromTheFuture) {
  TempDir tmp;
  const auto ahead = now_ms() + 1000;
  write_file(tmp.path() / "signed-out-at", " " + std::to_string(ahead) + "\n");
  EXPECT_EQ(read_signed_out_at(tmp.path()), ahead);
  write_signed_out_at(tmp.path());
  EXPECT_EQ(read_file(tmp.path() / "signed-out-at"), std::to_string(ahead + 1) + "\n");

  write_file(tmp.path() / "signed-out-at", "9223372036854775807\n");
  write_signed_out_at(tmp.path());
  EXPECT_EQ(read_file(tmp.path() / "signed-out-at"), "9223372036854775807\n");
}

TEST(SignedOutStampFile, UnusableFilesReadAsZero) {
  TempDir tmp;
  const auto stamp = tmp.path() / "signed-out-at";
  for (const char* text : {"", "1.5\n", "5a\n", "99999999999999999999\n", "\xff\n"}) {
    write_file(stamp, text);
    EXPECT_EQ(read_signed_out_at(tmp.path()), 0) << text;
  }
  fs::remove(stamp);
  fs::create_directory(stamp);
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);
  // The failure is said, naming the file and the system's error; nothing is left beside it.
  const auto written = write_signed_out_at(tmp.path());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "cannot replace " + stamp.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(stamp));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  fs::remove(stamp);
  ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);  // and does not block
}

TEST(SignedOutStampFile, NeverFollowsALink) {
  TempDir tmp;
  const auto dir = tmp.path() / "signin";
  fs::create_directories(dir);
  const auto victim = tmp.path() / "victim";
  write_file(victim, "777\n");
  fs::create_symlink(victim, dir / "signed-out-at");
  EXPECT_EQ(read_signed_out_at(dir), 0);
  write_signed_out_at(dir);
  EXPECT_EQ(read_file(victim), "777\n");
  // The link itself is replaced by the new stamp.
  EXPECT_FALSE(fs::is_symlink(dir / "signed-out-at"));
  EXPECT_GT(read_signed_out_at(dir), 0);
}

// Whatever stands at the name, the user's other files stay as they were and the write ends.
TEST(SignedOutStampFile, NeverWritesThroughWhatStandsAtTheName) {
  enum class Plant { SymbolicLink, HardLink, Fifo, Directory };
  for (const auto plant : {Plant::SymbolicLink, Plant::HardLink, Plant::Fifo, Plant::Directory}) {
    SCOPED_TRACE(static_cast<int>(plant));
    TempDir tmp;
    const auto [dir, victim] = signin_dir_beside_a_file(tmp, "777\n");
    const auto stamp = dir / "signed-out-at";
    switch (plant) {
      case Plant::SymbolicLink: fs::create_symlink(victim, stamp); break;
      case Plant::HardLink: fs::create_hard_link(victim, stamp); break;
      case Plant::Fifo: ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0); break;
      case Plant::Directory:
        fs::create_directory(stamp);
        write_file(stamp / "inside", "x");
        break;
    }
    const auto before = now_ms();
    write_signed_out_at(dir);
    EXPECT_EQ(read_file(victim), "777\n");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    if (plant == Plant::Directory) {
      // Not replaceable: no stamp, and the directory keeps what it held.
      EXPECT_EQ(read_file(stamp / "inside"), "x");
      EXPECT_EQ(read_signed_out_at(dir), 0);
    } else {
      // The name now holds a stamp file of its own, which every reader of the name sees.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stamp)));
      EXPECT_EQ(fs::hard_link_count(stamp), 1u);
      const auto written = read_signed_out_at(dir);
      EXPECT_GE(written, before);
      EXPECT_EQ(read_file(stamp), std::to_string(written) + "\n");
    }
    // No file of the write is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"signed-out-at"});
  }
}

}  // namespace
}  // namespace tovek::signin
