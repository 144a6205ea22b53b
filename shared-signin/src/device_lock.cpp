#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tovek::signin {
namespace {

constexpr const char* lock_name = "device.lock";

std::int64_t to_ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string pid_text() { return std::to_string(::getpid()) + "\n"; }

bool is_stale(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, lock_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const auto age_ns = to_ns(now) - to_ns(st.st_mtim);  // negative for a time in the future
  return age_ns > std::chrono::duration_cast<std::chrono::nanoseconds>(lock_stale_age).count();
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
    const int fd = ::openat(dir_fd->get(), lock_name,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

    // Age alone breaks a lock: a holder that died leaves its file behind. unlinkat removes a
    // link itself, never what it points to, and fails on a directory.
    if (is_stale(dir_fd->get()) && ::unlinkat(dir_fd->get(), lock_name, 0) == 0) continue;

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
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != lock.dev_ ||
      st.st_ino != lock.ino_ || to_ns(st.st_mtim) != lock.mtime_ns_) {
    return;
  }
  char buf[32];
  const auto n = ::read(file.get(), buf, sizeof buf);
  if (n < 0 || std::string_view(buf, static_cast<std::size_t>(n)) != lock.content_) return;
  (void)::unlink(lock.path.c_str());
}

}  // namespace tovek::signin
