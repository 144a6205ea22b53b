// Installer updates from the panel page: the page streams an installer in base64 pieces, the
// shell writes it to the update directory, tests it, starts it and then ends the application.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/call.hpp"
#include "src/main/update_slot.hpp"

namespace tovek::shell {
class App;
}

namespace tovek::app {

inline constexpr std::string_view update_progress_event = "tovek://update-progress";
// Delay between starting an installer and ending the application.
inline constexpr int update_exit_delay_ms = 900;

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;  // -1 when no total was announced
  bool operator==(const UpdateProgress&) const = default;
};

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// How an installer is started.
struct InstallerLaunch {
  std::string program;
  std::vector<std::string> args;
  bool make_executable = false;  // set the file's bits to 0755 first
  bool operator==(const InstallerLaunch&) const = default;
};

// --- Rules -------------------------------------------------------------------------------

// Lenient base64: white space skipped anywhere, the first '=' ends the text, left-over bits
// dropped. Any other character outside the alphabet: "bad base64".
std::expected<std::vector<std::uint8_t>, std::string> decode_update_chunk(std::string_view data);

// received/total as a whole percentage, halves away from zero, at most 100; -1 without a total.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The event payload as compact JSON, keys in the order received, total, percent.
std::string update_progress_json(const UpdateProgress& progress);

// The installer name made from the page's file name: its last path segment, reduced to ASCII
// letters, digits, '-', '.' and '_', without dots at either end, 1 to 128 bytes.
// Failure: "bad installer name".
std::expected<std::string, std::string> installer_name(std::string_view filename);

// The kind from the name's ending, case-insensitively; none when it has no accepted ending.
std::optional<InstallerKind> installer_kind(std::string_view name);

// `tmpdir` is TMPDIR as the environment gives it (null when unset).
std::string update_directory(const char* tmpdir);

// What to start for an update file. A name without a known ending is handed to xdg-open.
InstallerLaunch installer_launch(std::optional<InstallerKind> kind, const std::string& path);

// `bytes` as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// --- Steps on the update state and the file system ---------------------------------------

// Creates (or cuts to length 0) the update file in `directory` and makes it the download in
// progress. Returns the file's path.
std::expected<std::string, std::string> begin_update(UpdateSlot& slot, std::string_view filename,
                                                     std::optional<std::uint64_t> total,
                                                     const std::string& directory);

// Decodes `data` and appends it to the download's file.
std::expected<UpdateProgress, std::string> append_update_chunk(UpdateSlot& slot, std::string_view data);

struct PreparedInstall {
  std::string path;
  InstallerLaunch launch;
};
// Tests the received file and makes it executable where its kind needs it.
std::expected<PreparedInstall, std::string> prepare_update_install(UpdateSlot& slot);

// Starts the installer without waiting; output discarded, input inherited.
// Failure: "Failed to start installer: " + the system error text.
std::expected<void, std::string> start_installer(const InstallerLaunch& launch);

// --- Window shell side -------------------------------------------------------------------

void emit_update_progress(shell::App& app, const UpdateProgress& progress);
// Body of the exit-timer thread: waits, then asks the application to end with code 0.
void exit_after_update_launch(shell::App& app);

void tovek_update_begin(shell::Call& call);
void tovek_update_chunk(shell::Call& call);
void tovek_update_install(shell::Call& call);

}  // namespace tovek::app
