// Appends one line to the file named by SIGNAL_STATE_OUT: how it was called, then which signals
// it found ignored and which blocked, e.g. "spd-say -C|ignored|blocked". One write on an
// appending file, so lines of children running at once never mix. Tests start it (under the
// names of the programs the shell starts) to see what the shell's code gives a child.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("SIGNAL_STATE_OUT");
  if (!out) return 2;
  std::string line = argc > 0 ? argv[0] : "";
  if (auto slash = line.rfind('/'); slash != std::string::npos) line.erase(0, slash + 1);
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::string ignored = "|ignored";
  std::string blocked = "|blocked";
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      ignored += " " + std::to_string(sig);
    if (sigismember(&mask, sig) == 1) blocked += " " + std::to_string(sig);
  }
  line += ignored + blocked + "\n";
  int fd = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && written ? 0 : 1;
}
