// The panel page's sign-in commands. `tovek_signin_state` runs on the main thread; the other
// four run as tasks and leave their blocking work to the blocking pool.
#pragma once
#include <functional>

#include "platform/shell/call.hpp"
#include "src/signin/signin_jobs.hpp"

namespace tovek::signin {

void tovek_signin_state(shell::Call& call);        // main thread
void tovek_signin_mint(shell::Call& call);         // task
void tovek_signin_share(shell::Call& call);        // task
void tovek_signin_forget(shell::Call& call);       // task
void tovek_signin_forget_here(shell::Call& call);  // task

// The forget job on the blocking pool, or false at once when shared sign-in is off.
void forget_on_blocking_pool(std::function<void(JobResult)> then);

}  // namespace tovek::signin
