// The application's installer-update state, shared by the update commands.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tovek::app {

struct UpdateDownload {
  std::string path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

struct UpdateSlot {
  std::mutex mutex;
  std::optional<UpdateDownload> download;
};

}  // namespace tovek::app
