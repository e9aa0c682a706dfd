// What the commands need from the outside world, injected so that tests run
// the whole command tree in-process against a fake Env and a loopback
// server: the Env (environment, clock, files, programs, transports) and the
// build settings. The streams of a run reach the handlers and the pre-run
// hook with the run itself.
#pragma once

#include "platform/env.h"
#include "version/version.h"

namespace zandrel::commands {

struct Context {
  Env& env;
  BuildInfo build;
};

}  // namespace zandrel::commands
