#include "shared-signin/src/signed_out_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/text/unicode_text.hpp"
#include "shared-signin/src/clock.hpp"
#include "shared-signin/src/unique_fd.hpp"

namespace tovek::signin {
namespace {

constexpr const char* stamp_name = "signed-out-at";
// A stamp is at most 20 bytes; anything much longer is not one.
constexpr std::size_t max_stamp_file_bytes = std::size_t{64} * 1024;

std::int64_t read_stamp_at(int dir_fd) {
  // O_NONBLOCK keeps a FIFO planted at the name from blocking the open.
  UniqueFd file(::openat(dir_fd, stamp_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return 0;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string text;
  char buf[4096];
  for (;;) {
    const auto n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > max_stamp_file_bytes) return 0;
  }
  return parse_signed_out_at(text);
}

}  // namespace

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!text::is_valid_utf8(text)) return 0;
  text = text::trim_unicode_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return 0;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return 0;
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return 0;
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t read_signed_out_at(const SigninDir& dir) {
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) return 0;
  return read_stamp_at(dir_fd->get());
}

std::int64_t next_signed_out_at(std::int64_t previous, std::int64_t now) {
  // At the largest value there is no greater stamp; stay there rather than wrap around.
  if (previous == std::numeric_limits<std::int64_t>::max()) return previous;
  return previous + 1 > now ? previous + 1 : now;
}

std::expected<void, std::string> write_signed_out_at(const SigninDir& dir) {
  const auto cannot = [&dir](const std::string& what, int err) {
    return std::unexpected("cannot " + what + " " + (dir.path / stamp_name).string() + ": " +
                           std::error_code(err, std::system_category()).message());
  };
  std::error_code ec;
  std::filesystem::create_directories(dir.path, ec);
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) return cannot("write", dir_fd.error().value());
  const auto stamp = next_signed_out_at(read_stamp_at(dir_fd->get()), now_ms());
  const auto text = std::to_string(stamp) + "\n";
  // Written under a name of its own and then renamed over the stamp: whatever stands at the name
  // (a link to another of the user's files, a FIFO) is replaced, never written through, and a
  // reader sees either the old stamp or the whole new one.
  static std::atomic<unsigned> serial{0};
  std::string temp;
  UniqueFd file;
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    temp = std::string(".") + stamp_name + "." + std::to_string(::getpid()) + "." +
           std::to_string(serial.fetch_add(1));
    file = UniqueFd(
        ::openat(dir_fd->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && errno != EEXIST) return cannot("write", errno);
  }
  if (!file) return cannot("write", EEXIST);
  std::size_t done = 0;
  int write_error = 0;
  while (done < text.size()) {
    const auto n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(file.release()) != 0 && write_error == 0) write_error = errno;
  if (write_error == 0 && ::renameat(dir_fd->get(), temp.c_str(), dir_fd->get(), stamp_name) != 0) {
    const int err = errno;
    (void)::unlinkat(dir_fd->get(), temp.c_str(), 0);
    return cannot("replace", err);
  }
  if (write_error != 0) {
    (void)::unlinkat(dir_fd->get(), temp.c_str(), 0);
    return cannot("write", write_error);
  }
  return {};
}

}  // namespace tovek::signin
