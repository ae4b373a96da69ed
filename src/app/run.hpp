#pragma once
// Start-up: opens the store, starts the runtime, binds the bridge and prints the start line;
// then the process lives until "Quit Orvane", SIGTERM or SIGINT.

#include "app/command_line.hpp"

namespace orvane::app {

// Does not return while the program runs. Answers the exit status of a failed start:
// 101 for a failed setup step or an unbindable port, 2 for a bad ORVANE_TOKEN.
[[nodiscard]] int run(const Options& options, char** argv);

}  // namespace orvane::app
