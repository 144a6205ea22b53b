#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovek::signin {
namespace {

constexpr const char* lock_name = "device.lock";

std::int64_t to_ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::string pid_text() { return std::to_string(::getpid()) + "\n"; }

// The file at the lock's name when it is more than 20 s old; none when it is younger, has a time
// in the future, cannot be read, or is a directory (which no removal could break).
std::optional<struct stat> stale_lock_file(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, lock_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  const auto age_ns = to_ns(now) - to_ns(st.st_mtim);  // negative for a time in the future
  if (age_ns <= std::chrono::duration_cast<std::chrono::nanoseconds>(lock_stale_age).count()) {
    return std::nullopt;
  }
  return st;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) &&
         to_ns(a.st_mtim) == to_ns(b.st_mtim);
}

// Removes the lock file only when it is the one judged stale. A plain removal after the age test
// can remove the fresh lock another waiter has made in between, and then both hold it.
bool break_stale_lock(int dir_fd) {
  // Breakers of this library take turns on the directory itself: the lock is the kernel's and
  // goes with a process that dies. Whoever is not in turn now waits as for a taken lock; the
  // turn ends before any pause.
  if (::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct Turn {
    int fd;
    ~Turn() { (void)::flock(fd, LOCK_UN); }
  } turn{dir_fd};

  // Judged again within the turn: the previous breaker's fresh lock is not stale.
  const auto judged = stale_lock_file(dir_fd);
  if (!judged) return false;
  // Peers that simply remove and re-create take no turn, so the file is first moved aside to a
  // name of this process: what was moved is known, and it is removed only if it was the judged one.
  static std::atomic<unsigned> serial{0};
  const auto aside = std::string(".") + lock_name + ".stale." + std::to_string(::getpid()) + "." +
                     std::to_string(serial.fetch_add(1));
  if (::renameat(dir_fd, lock_name, dir_fd, aside.c_str()) != 0) return false;
  struct stat moved {};
  if (::fstatat(dir_fd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && same_file(moved, *judged)) {
    (void)::unlinkat(dir_fd, aside.c_str(), 0);
    return true;
  }
  // Someone's fresh lock, made since the judging: it goes back, unless the name was taken again
  // meanwhile; then the name's holder is the one that counts.
  if (::renameat2(dir_fd, aside.c_str(), dir_fd, lock_name, RENAME_NOREPLACE) != 0) {
    (void)::unlinkat(dir_fd, aside.c_str(), 0);
  }
  return false;
}

// What the file looked like when it was made, so that only that very file is ever removed.
struct MadeLock {
  std::filesystem::path path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string content;
};

// Removes the lock file when it is still the one made, with the content written into it (and,
// when given, the modification time it was last given).
void remove_if_made(const MadeLock& made, std::optional<std::int64_t> mtime_ns = std::nullopt) {
  UniqueFd file(::open(made.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != made.dev || st.st_ino != made.ino ||
      (mtime_ns && to_ns(st.st_mtim) != *mtime_ns)) {
    return;
  }
  char buf[32];
  const auto n = ::read(file.get(), buf, sizeof buf);
  if (n < 0 || std::string_view(buf, static_cast<std::size_t>(n)) != made.content) return;
  (void)::unlink(made.path.c_str());
}

// Every lock this process holds, for the way out of a process whose holders cannot finish. An
// entry is known by the file it stands for, so a guard may move freely.
struct HeldLocks {
  std::mutex mutex;
  std::vector<MadeLock> locks;
};
HeldLocks& held_locks() {
  static auto* held = new HeldLocks;  // never destroyed: holders may still run while the process exits
  return *held;
}

void forget_held(const MadeLock& made) {
  auto& held = held_locks();
  std::lock_guard guard(held.mutex);
  auto it = std::find_if(held.locks.begin(), held.locks.end(), [&made](const MadeLock& entry) {
    return entry.dev == made.dev && entry.ino == made.ino && entry.path == made.path;
  });
  if (it != held.locks.end()) held.locks.erase(it);
}

LockError io_error(int err) {
  return {LockError::Kind::Io, std::error_code(err, std::system_category()).message()};
}

}  // namespace

struct DeviceLock::Keeper {
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  std::thread thread;
  std::atomic<std::int64_t> mtime_ns{0};

  void run(const std::filesystem::path& path, dev_t dev, ino_t ino, std::chrono::milliseconds interval,
           std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    for (;;) {
      const auto next = std::min(until, std::chrono::steady_clock::now() + interval);
      if (stopped.wait_until(lock, next, [this] { return stop; })) return;
      if (std::chrono::steady_clock::now() >= until) return;
      UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st {};
      if (!file || ::fstat(file.get(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) return;
      if (::futimens(file.get(), nullptr) != 0 || ::fstat(file.get(), &st) != 0) return;
      mtime_ns = to_ns(st.st_mtim);
    }
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    stopped.notify_all();
    if (thread.joinable()) thread.join();
  }
};

void DeviceLock::keep_fresh(std::chrono::milliseconds bound, std::chrono::milliseconds interval) {
  if (!held || keeper_) return;
  keeper_ = std::make_shared<Keeper>();
  keeper_->mtime_ns = mtime_ns_;
  keeper_->thread = std::thread([keeper = keeper_.get(), path = path, dev = dev_, ino = ino_,
                                 until = std::chrono::steady_clock::now() + bound,
                                 interval] { keeper->run(path, dev, ino, interval, until); });
}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path(std::move(o.path)),
      held(std::exchange(o.held, false)),
      dev_(o.dev_),
      ino_(o.ino_),
      mtime_ns_(o.mtime_ns_),
      content_(std::move(o.content_)),
      keeper_(std::move(o.keeper_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    release_device_lock(*this);
    path = std::move(o.path);
    held = std::exchange(o.held, false);
    dev_ = o.dev_;
    ino_ = o.ino_;
    mtime_ns_ = o.mtime_ns_;
    content_ = std::move(o.content_);
    keeper_ = std::move(o.keeper_);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

std::expected<DeviceLock, LockError> take_device_lock(const SigninDir& dir,
                                                      std::chrono::milliseconds lock_timeout) {
  std::error_code ec;
  std::filesystem::create_directories(dir.path, ec);
  if (ec) return std::unexpected(LockError{LockError::Kind::Io, ec.message()});
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) return std::unexpected(LockError{LockError::Kind::Io, dir_fd.error().message()});
  (void)::fchmod(dir_fd->get(), 0700);

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // O_EXCL never follows a link at the name, and O_NOFOLLOW keeps it that way.
    const int fd = ::openat(dir_fd->get(), lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      UniqueFd file(fd);
      const auto text = pid_text();
      const auto written = ::write(file.get(), text.data(), text.size());
      DeviceLock lock;
      lock.content_ = text.substr(0, written > 0 ? static_cast<std::size_t>(written) : 0);
      struct stat st {};
      if (::fstat(file.get(), &st) == 0) {
        lock.dev_ = st.st_dev;
        lock.ino_ = st.st_ino;
        lock.mtime_ns_ = to_ns(st.st_mtim);
      }
      lock.path = dir.path / lock_name;
      lock.held = true;
      {
        auto& held = held_locks();
        std::lock_guard guard(held.mutex);
        held.locks.push_back(MadeLock{lock.path, lock.dev_, lock.ino_, lock.content_});
      }
      return lock;
    }
    if (errno != EEXIST) return std::unexpected(io_error(errno));

    // Age alone breaks a lock: a holder that died leaves its file behind. A link is moved and
    // removed itself, never what it points to.
    if (stale_lock_file(dir_fd->get()) && break_stale_lock(dir_fd->get())) continue;

    if (std::chrono::steady_clock::now() - start >= lock_timeout) {
      return std::unexpected(LockError{LockError::Kind::Busy, "busy"});
    }
    std::this_thread::sleep_for(lock_poll_pause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (lock.keeper_) {
    lock.keeper_->end();
    lock.mtime_ns_ = lock.keeper_->mtime_ns;
    lock.keeper_.reset();
  }
  if (!lock.held) return;
  lock.held = false;
  const MadeLock made{lock.path, lock.dev_, lock.ino_, lock.content_};
  forget_held(made);
  remove_if_made(made, lock.mtime_ns_);
}

void remove_held_device_locks() {
  auto& held = held_locks();
  std::lock_guard guard(held.mutex);
  for (const auto& entry : held.locks) remove_if_made(entry);
  held.locks.clear();
}

}  // namespace tovek::signin
