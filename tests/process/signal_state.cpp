// Writes which signals this program found ignored and which blocked, one line each
// ("ignored 32 33", "blocked"), to the file named by its first argument (through a rename, so a
// reader never sees half of it). Tests start it as a child of the shell's code.
#include <signal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string ignored = "ignored";
  std::string blocked = "blocked";
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored += " " + std::to_string(sig);
    if (sigismember(&mask, sig) == 1) blocked += " " + std::to_string(sig);
  }
  std::string part = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%s\n%s\n", ignored.c_str(), blocked.c_str());
  if (std::fclose(out) != 0) return 1;
  return std::rename(part.c_str(), argv[1]) == 0 ? 0 : 1;
}
