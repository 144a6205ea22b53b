// Sign-in work under way in this process (the jobs, the start-up sign-in, a command-line mode),
// so that the way out of the process can give it its chance to finish.
#pragma once
#include <chrono>

namespace tovek::signin {

// Counts as running sign-in work for its lifetime.
class SigninWork {
 public:
  SigninWork();
  ~SigninWork();
  SigninWork(const SigninWork&) = delete;
  SigninWork& operator=(const SigninWork&) = delete;
};

// Waits until no sign-in work runs, or until `until`; true when none runs.
bool wait_for_signin_work(std::chrono::steady_clock::time_point until);

// The longest the sign-in work under one lock can take: two platform calls at their time-outs and
// the store calls at their bound, with room to spare. Holders keep their lock fresh this long, and
// the way out waits no longer than this for work to finish.
inline constexpr std::chrono::seconds signin_work_bound{60};

}  // namespace tovek::signin
