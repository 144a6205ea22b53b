#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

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

LockError io_error(int err) {
  return {LockError::Kind::Io, std::error_code(err, std::system_category()).message()};
}

}  // namespace

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path(std::move(o.path)),
      held(std::exchange(o.held, false)),
      dev_(o.dev_),
      ino_(o.ino_),
      mtime_ns_(o.mtime_ns_),
      content_(std::move(o.content_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    release_device_lock(*this);
    path = std::move(o.path);
    held = std::exchange(o.held, false);
    dev_ = o.dev_;
    ino_ = o.ino_;
    mtime_ns_ = o.mtime_ns_;
    content_ = std::move(o.content_);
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
  if (!lock.held) return;
  lock.held = false;
  UniqueFd file(::open(lock.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != lock.dev_ || st.st_ino != lock.ino_ ||
      to_ns(st.st_mtim) != lock.mtime_ns_) {
    return;
  }
  char buf[32];
  const auto n = ::read(file.get(), buf, sizeof buf);
  if (n < 0 || std::string_view(buf, static_cast<std::size_t>(n)) != lock.content_) return;
  (void)::unlink(lock.path.c_str());
}

}  // namespace tovek::signin
