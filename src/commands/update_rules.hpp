// The rules of installer updates, apart from any file, process or window: decoding the page's
// base64 pieces, the installer name and kind, progress and its event text.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::app {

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

}  // namespace tovek::app
