// Binds a process (arguments, standard streams, the Env, the platform's
// transports, the build's settings) to the command tree and runs one
// invocation. Main() uses the real process; Run() is the same with
// everything injected, for tests.
#pragma once

#include <string>
#include <vector>

#include "commands/context.h"
#include "platform/streams.h"

namespace zandrel::app {

// The exit status: 0 on success or after a help screen, 1 after any error.
int Run(const std::vector<std::string>& args, IOStreams& io, commands::Context& ctx,
        bool started_from_desktop = false);

// argv holds UTF-8 arguments.
int Main(int argc, char** argv);

}  // namespace zandrel::app
