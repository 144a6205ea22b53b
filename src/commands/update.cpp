#include "src/commands/update.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime/thread.hpp"
#include "platform/shell/app.hpp"
#include "src/commands/command_args.hpp"
#include "src/commands/own_page_window.hpp"
#include "src/util/os_error.hpp"
#include "src/util/process.hpp"

namespace tovek::app {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::unexpected<std::string> os_failure(int errnum) { return std::unexpected(os_error_text(errnum)); }

// The update directory, created when missing, opened without following a symbolic link in
// its place. It must belong to us; other users get no access to it, so nobody else can put a
// file or link under an installer name before we write or start it.
std::expected<Fd, std::string> open_update_directory(const std::string& directory) {
  std::filesystem::path dir(directory);
  if (dir.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return os_failure(error.value());
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return os_failure(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
  if (info.st_uid != ::geteuid()) return os_failure(EPERM);
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return os_failure(errno);
  return fd;
}

// A name for one download's own file. It begins with a dot, which no installer name does, so it
// never meets one; the random part keeps concurrent instances apart.
std::string own_file_name(const std::string& installer, unsigned attempt) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = (static_cast<std::uint64_t>(::getpid()) << 32) ^
             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ attempt;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
  return "." + installer + "." + hex + ".part";
}

struct OwnFile {
  std::string name;
  FileIdentity identity;
};

// Makes a new file that only this download writes: O_EXCL never opens, cuts or follows anything
// that is already there, so another instance's download under the same installer name is safe.
std::expected<OwnFile, std::string> create_own_file(const Fd& directory, const std::string& installer) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = own_file_name(installer, attempt);
    Fd fd(::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST && attempt < 8) continue;
      return os_failure(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      int error = errno;
      ::unlinkat(directory.get(), name.c_str(), 0);
      return os_failure(error);
    }
    return OwnFile{std::move(name), FileIdentity{info.st_dev, info.st_ino}};
  }
}

// Removes the file at `path` when it is still the one this download wrote.
void remove_own_file(const std::string& path, const FileIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      FileIdentity{info.st_dev, info.st_ino} == identity)
    ::unlink(path.c_str());
}

// The files of this process's downloads that were not installed; removed on the shell's way out,
// so a window closed in the middle of a download leaves nothing half-written behind. Files of
// other instances are never in it.
struct UnfinishedFiles {
  std::mutex mutex;
  std::vector<std::pair<std::string, FileIdentity>> files;
};
UnfinishedFiles& unfinished_files() {
  // Never destroyed: the way out may run after static objects are gone.
  static auto* files = new UnfinishedFiles;
  return *files;
}

void note_unfinished(const std::string& path, const FileIdentity& identity) {
  auto& unfinished = unfinished_files();
  std::lock_guard lock(unfinished.mutex);
  unfinished.files.emplace_back(path, identity);
}

void forget_unfinished(const std::string& path) {
  auto& unfinished = unfinished_files();
  std::lock_guard lock(unfinished.mutex);
  std::erase_if(unfinished.files, [&](const auto& file) { return file.first == path; });
}

// Removes a download's own file that was never installed; an installed one keeps its name.
void discard_download(const UpdateDownload& download) {
  if (download.installed()) return;
  remove_own_file(download.own_path, download.file);
  forget_unfinished(download.own_path);
}

// Installs of all instances in one update directory take turns, so none gives the installer's
// name to its file between another's rename and start. A holder keeps it for milliseconds; a
// stopped one is not waited for longer than this.
constexpr int directory_lock_attempts = 200;
constexpr auto directory_lock_pause = std::chrono::milliseconds(10);

std::expected<void, int> lock_directory(const Fd& directory) {
  for (int attempt = 0;; ++attempt) {
    if (::flock(directory.get(), LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || attempt + 1 >= directory_lock_attempts) return std::unexpected(errno);
    std::this_thread::sleep_for(directory_lock_pause);
  }
}

// Opens the download's file, refusing a link or any file other than the one begin created.
std::expected<Fd, int> open_download_file(const UpdateDownload& download, int flags, off_t* size = nullptr) {
  Fd fd(::open(download.own_path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  // The file that was written is no longer at the path.
  if (!S_ISREG(info.st_mode) || FileIdentity{info.st_dev, info.st_ino} != download.file)
    return std::unexpected(ENOENT);
  if (size) *size = info.st_size;
  return fd;
}

std::expected<void, int> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::shared_ptr<UpdateSlot> update_slot(shell::App& app) {
  auto slot = app.state<UpdateSlot>();
  if (!slot) {
    // The set-up hook registers it before any page can call; this only keeps a call safe.
    app.manage(std::make_shared<UpdateSlot>());
    slot = app.state<UpdateSlot>();
  }
  return slot;
}

constexpr std::string_view not_own_page = "update: not the application's own page";

}  // namespace

std::expected<std::string, std::string> begin_update(UpdateSlot& slot, std::string_view filename,
                                                     std::optional<std::uint64_t> total,
                                                     const std::string& directory) {
  auto name = installer_name(filename);
  if (!name) return std::unexpected(name.error());
  if (!installer_kind(*name)) return std::unexpected(std::string("unsupported installer kind"));

  auto dir = open_update_directory(directory);
  if (!dir) return std::unexpected(dir.error());
  auto own = create_own_file(*dir, *name);
  if (!own) return std::unexpected(own.error());
  std::string path = (std::filesystem::path(directory) / *name).string();
  std::string own_path = (std::filesystem::path(directory) / own->name).string();

  std::optional<UpdateDownload> earlier;
  {
    UpdateSlotLock lock(slot);
    if (lock.poisoned()) {
      ::unlinkat(dir->get(), own->name.c_str(), 0);
      return std::unexpected(std::string("state poisoned"));
    }
    note_unfinished(own_path, own->identity);
    earlier = std::exchange(lock.download(), UpdateDownload{path, total.value_or(0), 0, own->identity, own_path});
  }
  // The earlier download of this instance is given up; what it wrote goes with it.
  if (earlier) discard_download(*earlier);
  return path;
}

std::expected<UpdateProgress, std::string> append_update_chunk(UpdateSlot& slot, std::string_view data) {
  auto bytes = decode_update_chunk(data);
  if (!bytes) return std::unexpected(bytes.error());

  UpdateSlotLock lock(slot);
  if (lock.poisoned()) return std::unexpected(std::string("state poisoned"));
  auto& download = lock.download();
  if (!download) return std::unexpected(std::string("no download in progress"));
  auto fd = open_download_file(*download, O_WRONLY | O_APPEND);
  if (!fd) return os_failure(fd.error());
  if (auto written = write_all(fd->get(), bytes->data(), bytes->size()); !written) {
    // A full disk or a failing device: the file would only ever be a partial installer.
    remove_own_file(download->own_path, download->file);
    forget_unfinished(download->own_path);
    return os_failure(written.error());
  }
  download->received += bytes->size();
  UpdateProgress progress{download->received, download->total,
                          update_percent(download->received, download->total)};
  return progress;
}

std::expected<PreparedInstall, std::string> prepare_update_install(UpdateSlot& slot) {
  UpdateDownload download;
  {
    UpdateSlotLock lock(slot);
    if (lock.poisoned()) return std::unexpected(std::string("state poisoned"));
    if (!lock.download()) return std::unexpected(std::string("no download in progress"));
    download = *lock.download();
  }
  off_t size = 0;
  auto fd = open_download_file(download, O_RDONLY, &size);
  if (!fd || size <= 0 || static_cast<std::uint64_t>(size) != download.received)
    return std::unexpected(std::string("incomplete download"));
  if (download.total != 0 && download.total != download.received)
    return std::unexpected(std::string("size mismatch"));

  std::string name = std::filesystem::path(download.path).filename().string();
  InstallerLaunch launch = installer_launch(installer_kind(name), download.path);
  if (launch.make_executable) (void)::fchmod(fd->get(), 0755);
  return PreparedInstall{std::move(download.path), std::move(launch), std::move(download.own_path), download.file};
}

std::expected<void, std::string> install_update(UpdateSlot& slot, const PreparedInstall& prepared) {
  std::filesystem::path path(prepared.path);
  auto failed = [](int errnum) { return std::unexpected("Failed to start installer: " + os_error_text(errnum)); };
  Fd directory(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) return failed(errno);
  if (auto locked = lock_directory(directory); !locked) return failed(locked.error());

  if (prepared.own_path != prepared.path) {
    // Replaces an older file of the installer's name (or a link there, itself, not what it names).
    std::string own_name = std::filesystem::path(prepared.own_path).filename().string();
    if (::renameat(directory.get(), own_name.c_str(), directory.get(), path.filename().c_str()) != 0)
      return failed(errno);
    forget_unfinished(prepared.own_path);
    UpdateSlotLock lock(slot);
    auto& download = lock.download();
    if (download && download->file == prepared.file) download->own_path = prepared.path;
  }
  struct stat info {};
  if (::fstatat(directory.get(), path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || FileIdentity{info.st_dev, info.st_ino} != prepared.file)
    return std::unexpected(std::string("incomplete download"));
  // Started while the directory is held: a spawn returns once the child executes the program, so
  // the name still holds these bytes then. (A script's interpreter opens it by name a moment
  // later; only another instance's complete, tested installer could have replaced it by then.)
  return start_installer(prepared.launch);
}

void remove_unfinished_downloads() {
  auto& unfinished = unfinished_files();
  std::lock_guard lock(unfinished.mutex);
  for (const auto& [path, identity] : unfinished.files) remove_own_file(path, identity);
  unfinished.files.clear();
}

std::expected<void, std::string> start_installer(const InstallerLaunch& launch) {
  auto started = start_detached(launch.program, launch.args, {Stdio::Inherit, Stdio::Null, Stdio::Null});
  if (!started) return std::unexpected("Failed to start installer: " + started.error());
  return {};
}

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
  app.emit_text({}, update_progress_event, update_progress_json(progress));
}

void exit_after_update_launch(shell::App& app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(update_exit_delay_ms));
  // The window shell carries the request to its event loop; delivering it cannot fail.
  app.exit(0);
}

void tovek_update_begin(shell::Call& call) {
  CommandArgs args{call.json()};
  auto filename = take_text(args, call.command, "filename");
  if (!filename) return call.reply.reject(filename.error());
  auto total = take_optional_u64(args, call.command, "total");
  if (!total) return call.reply.reject(total.error());

  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  auto slot = update_slot(*call.app);
  auto path = begin_update(*slot, *filename, *total, update_directory(std::getenv("TMPDIR")));
  if (!path) return call.reply.reject(path.error());
  call.reply.resolve(utf8_lossy(*path));
}

void tovek_update_chunk(shell::Call& call) {
  auto data = take_text(CommandArgs{call.json()}, call.command, "data");
  if (!data) return call.reply.reject(data.error());

  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  auto slot = update_slot(*call.app);
  auto progress = append_update_chunk(*slot, *data);
  if (!progress) return call.reply.reject(progress.error());
  emit_update_progress(*call.app, *progress);
  call.reply.resolve(progress->received);
}

void tovek_update_install(shell::Call& call) {
  if (!is_own_page(call)) return call.reply.reject(std::string(not_own_page));
  auto slot = update_slot(*call.app);
  auto prepared = prepare_update_install(*slot);
  if (!prepared) return call.reply.reject(prepared.error());
  if (auto started = install_update(*slot, *prepared); !started) return call.reply.reject(started.error());

  shell::App* app = call.app;
  auto timer = runtime::Thread::start([app] { exit_after_update_launch(*app); }, runtime::default_stack_size,
                                      "update-exit");
  if (!timer) {
    std::fprintf(stderr, "failed to start the update exit timer: %s\n",
                 os_error_text(timer.error().error_number).c_str());
    std::abort();
  }
  timer->detach();
  call.reply.resolve(utf8_lossy(prepared->path));
}

}  // namespace tovek::app
