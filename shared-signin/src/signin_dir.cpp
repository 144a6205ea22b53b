/*
 * Works out from environment variables which directory the shells share, and opens it as a
 * descriptor. The name part is a hash of HOME, so shells that see the same HOME reach the same
 * directory without talking to each other. A path that falls back to the temporary directory
 * carries a flag, and that flag makes the open step stricter.
 */
#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/text/unicode_text.hpp"

namespace tovek::signin {
namespace {

std::string_view env_bytes(const char* name, bool& set) {
  const char* v = std::getenv(name);
  set = v != nullptr;
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

std::uint32_t fnv1a_low32(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The cast keeps a byte such as 0xE9 at 233; a signed char would be sign-extended and flip the
  // upper bits of the hash.
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(h);
}

std::string signin_dir_name(std::string_view home) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(fnv1a_low32(home)));
  return std::string("tovek-signin-") + hex;
}

SigninDir signin_dir() {
  bool set = false;
  if (const auto own = env_bytes("TOVEK_SIGNIN_DIR", set); set && !own.empty()) {
    return SigninDir(std::filesystem::path(std::string(own)));
  }
  bool home_set = false;
  auto home = env_bytes("HOME", home_set);
  // A HOME that is not UTF-8 is hashed as empty text, the same as an unset one.
  if (!text::is_valid_utf8(home)) home = {};
  const auto name = signin_dir_name(home);

  if (const auto runtime = env_bytes("XDG_RUNTIME_DIR", set); set && !runtime.empty()) {
    return SigninDir(std::filesystem::path(std::string(runtime)) / name);
  }
  const auto tmp = env_bytes("TMPDIR", set);
  const std::filesystem::path base = set ? std::filesystem::path(std::string(tmp)) : std::filesystem::path("/tmp");
  return SigninDir(base / name, /*in_shared_temp=*/true);
}

std::expected<UniqueFd, std::error_code> open_signin_dir(const SigninDir& dir) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (dir.shared_temp) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(dir.path.c_str(), flags));
  if (!fd) return std::unexpected(std::error_code(errno, std::system_category()));
  if (dir.shared_temp) {
    // The check reads the opened descriptor, not the path, so it covers the very directory the
    // caller receives, even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
  }
  return fd;
}

}  // namespace tovek::signin
