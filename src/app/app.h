// Binds the real process (arguments, standard streams, environment, clock,
// HTTPS transport) to the command tree and runs one invocation.
#pragma once

namespace zandrel::app {

// Returns the process exit status: 0 on success or after a help screen, 1
// after any error.
int Main(int argc, char** argv);

}  // namespace zandrel::app
