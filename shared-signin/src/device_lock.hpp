// `device.lock`: the file whose existence serialises every change of the shared record across the
// platform's desktop shells and across the operations of one process.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shared-signin/src/signin_dir.hpp"

namespace tovek::signin {

inline constexpr std::chrono::seconds lock_stale_age{20};
inline constexpr std::chrono::milliseconds lock_poll_pause{40};
inline constexpr std::chrono::seconds default_lock_timeout{3};
// How often a holder that keeps its lock fresh sets the file's time again: well within the stale
// age, so that no peer ever judges it stale while the holder's bounded work runs.
inline constexpr std::chrono::seconds lock_refresh_interval{5};

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind = Kind::Busy;
  std::string text;  // for Io: the error's display text
};

// The held lock. Going out of scope releases it.
class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  std::filesystem::path path;
  bool held = false;

  // Sets the file's modification time again every `interval` while the lock is held,
  // for at most `bound` from now (the longest the holder's work can take): a peer judges a lock
  // only by its age, and a stuck holder must not keep it for ever. Only while the file is still
  // the one this guard made.
  void keep_fresh(std::chrono::milliseconds bound,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(lock_refresh_interval));

 private:
  struct Keeper;
  friend std::expected<DeviceLock, LockError> take_device_lock(const SigninDir&, std::chrono::milliseconds);
  friend void release_device_lock(DeviceLock&);
  // What the file looked like when this guard made it, so that release leaves alone a file that
  // someone else has made since.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::int64_t mtime_ns_ = 0;
  std::string content_;  // the bytes this guard wrote into it
  std::shared_ptr<Keeper> keeper_;
};

// Creates the directory (mode 0700 afterwards) and creates `device.lock` exclusively, waiting in
// 40 ms steps up to `lock_timeout`; a lock file more than 20 s old is removed as stale, and only
// that very file, never a fresh one made by another waiter since.
std::expected<DeviceLock, LockError> take_device_lock(const SigninDir& dir,
                                                      std::chrono::milliseconds lock_timeout);

// Removes the lock file when the guard still holds it and the file is still the one it made.
void release_device_lock(DeviceLock& lock);

// The way out of a process whose holders could not finish: removes every lock file that a guard
// of this process still holds, each only when it is still the file that guard made. The guards
// then release nothing more.
void remove_held_device_locks();

}  // namespace tovek::signin
