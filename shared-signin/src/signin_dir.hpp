// Where the platform's desktop shells of one user keep `device.lock` and `signed-out-at`.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "shared-signin/src/unique_fd.hpp"

namespace tovek::signin {

struct SigninDir {
  SigninDir() = default;
  SigninDir(std::filesystem::path p, bool in_shared_temp = false)  // NOLINT: a plain path is a directory
      : path(std::move(p)), shared_temp(in_shared_temp) {}

  std::filesystem::path path;
  // The directory lies in the machine-wide temporary directory, where another local user could
  // have created it first; it is used only when it is a real directory owned by this user.
  bool shared_temp = false;
};

// The low 32 bits of the FNV-1a 64-bit hash of `bytes`.
std::uint32_t fnv1a_low32(std::string_view bytes);
// "tovek-signin-" and eight lower-case hexadecimal digits derived from the home directory text.
std::string signin_dir_name(std::string_view home);

// The sign-in directory from TOVEK_SIGNIN_DIR, else XDG_RUNTIME_DIR, else the temporary directory
// (TMPDIR, else /tmp), the latter two joined with `signin_dir_name` of HOME. Creates nothing.
SigninDir signin_dir();

// Opens the directory for the *at() calls; refuses a directory in the shared temporary directory
// that is a symbolic link, not a directory or owned by someone else.
std::expected<UniqueFd, std::error_code> open_signin_dir(const SigninDir& dir);

}  // namespace tovek::signin
