// A helper process for the lock tests.
//   lock_worker loop DIR ROUNDS   take and release the lock ROUNDS times; inside, claim DIR/holder
//                                 exclusively and exit 3 if another process holds it too
//   lock_worker hold DIR SECONDS  take the lock, print "held", keep it SECONDS, release
//   lock_worker race DIR HOLD_MS  print "ready", wait until DIR/go (a FIFO) is opened for writing,
//                                 so that every racer starts at the same instant, then make one
//                                 round of attempts (no waiting); once held, claim DIR/holder
//                                 exclusively (exit 3 if another process holds it too), keep it
//                                 HOLD_MS, release and exit 0; exit 5 when the lock was taken
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared-signin/src/device_lock.hpp"

using namespace tovek::signin;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  const SigninDir dir(argv[2]);
  const int count = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  if (mode == "hold") {
    auto lock = take_device_lock(dir, std::chrono::seconds(10));
    if (!lock) return 4;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(count));
    release_device_lock(*lock);
    return 0;
  }
  if (mode == "race") {
    std::printf("ready\n");
    std::fflush(stdout);
    const int go = ::open((dir.path / "go").c_str(), O_RDONLY | O_CLOEXEC);
    if (go < 0) return 2;
    ::close(go);
    auto lock = take_device_lock(dir, std::chrono::milliseconds(0));
    if (!lock) return lock.error().kind == LockError::Kind::Busy ? 5 : 4;
    const int fd = ::open((dir.path / "holder").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(count));
    ::unlink((dir.path / "holder").c_str());
    release_device_lock(*lock);
    return 0;
  }
  if (mode != "loop") return 2;
  const auto holder = dir.path / "holder";
  for (int i = 0; i < count; ++i) {
    auto lock = take_device_lock(dir, std::chrono::seconds(20));
    if (!lock) return 4;
    const int fd = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 3;  // someone else is inside too
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    ::unlink(holder.c_str());
    release_device_lock(*lock);
  }
  return 0;
}
