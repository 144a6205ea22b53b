#pragma once

namespace tovek::app {

// The program's entry; ends the process.
[[noreturn]] void shell_main(int argc, char** argv);

// Sets an environment variable to "1". Only while the main thread is the only thread.
void set_env_flag(const char* name);

}  // namespace tovek::app
