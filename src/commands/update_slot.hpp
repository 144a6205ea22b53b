// The application's installer-update state, shared by the update commands.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace tovek::app {

// Which file on disk the download was written to, so that a file put in its place under the
// same path is never appended to or started.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct UpdateDownload {
  std::string path;         // the update file: the installer's name in the update directory
  std::uint64_t total = 0;  // the size the page announced; 0 when it announced none
  std::uint64_t received = 0;
  FileIdentity file;
  // Where the bytes are: a file of this download's own, under a name no other download uses,
  // until install gives it the installer's name (then `path`).
  std::string own_path;
  bool installed() const { return own_path == path; }
};

// The update state: a lock around the download in progress. Empty until the first begin.
struct UpdateSlot {
  std::mutex mutex;
  bool poisoned = false;  // a holder left by an exception; the download may be half-changed
  std::optional<UpdateDownload> download;
};

// Holds the slot's lock. Leaving the scope by an exception marks the slot poisoned, so no later
// caller works on a download that was left half-changed.
class UpdateSlotLock {
 public:
  explicit UpdateSlotLock(UpdateSlot& slot)
      : slot_(slot), lock_(slot.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~UpdateSlotLock() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) slot_.poisoned = true;
  }
  UpdateSlotLock(const UpdateSlotLock&) = delete;
  UpdateSlotLock& operator=(const UpdateSlotLock&) = delete;

  bool poisoned() const { return slot_.poisoned; }
  std::optional<UpdateDownload>& download() { return slot_.download; }
  void unlock() { lock_.unlock(); }

 private:
  UpdateSlot& slot_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

}  // namespace tovek::app
