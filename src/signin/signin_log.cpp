/*
 * Builds the whole line in memory and passes it straight to write, without stdio's buffering.
 */
#include "src/signin/signin_log.hpp"

#include <unistd.h>

#include <cerrno>

namespace tovek::signin {

std::string signin_log_line(std::string_view text) {
  std::string line;
  line.reserve(signin_log_prefix.size() + text.size() + 1);
  line.append(signin_log_prefix).append(text).push_back('\n');
  return line;
}

void signin_log(std::string_view text) {
  const std::string line = signin_log_line(text);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    // An interrupted call wrote nothing and is repeated with the same bytes. After a short write,
    // say 10 of 30 bytes, the loop goes on with the other 20.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tovek::signin
