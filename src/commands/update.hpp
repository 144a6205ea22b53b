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
#include "src/commands/update_rules.hpp"
#include "src/commands/update_slot.hpp"

namespace tovek::shell {
class App;
}

namespace tovek::app {

inline constexpr std::string_view update_progress_event = "tovek://update-progress";
// Delay between starting an installer and ending the application.
inline constexpr int update_exit_delay_ms = 900;

// --- Steps on the update state and the file system ---------------------------------------

// Creates a new file of this download's own in `directory` and makes it the download in
// progress, giving up (and removing) this process's earlier unfinished one. Returns the path the
// update file gets at install.
std::expected<std::string, std::string> begin_update(UpdateSlot& slot, std::string_view filename,
                                                     std::optional<std::uint64_t> total,
                                                     const std::string& directory);

// Decodes `data` and appends it to the download's file.
std::expected<UpdateProgress, std::string> append_update_chunk(UpdateSlot& slot, std::string_view data);

struct PreparedInstall {
  std::string path;
  InstallerLaunch launch;
  std::string own_path;  // where the tested bytes are
  FileIdentity file;
};
// Tests the received file and makes it executable where its kind needs it.
std::expected<PreparedInstall, std::string> prepare_update_install(UpdateSlot& slot);

// Gives the tested file the installer's name, replacing an older file of that name, and starts
// it; refuses when the name does not hold exactly those bytes then.
std::expected<void, std::string> install_update(UpdateSlot& slot, const PreparedInstall& prepared);

// Removes this process's downloads that were never installed; part of the shell's way out.
void remove_unfinished_downloads();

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
