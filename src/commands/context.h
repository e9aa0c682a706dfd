// What the commands need from the outside world, injected so that tests run
// the whole command tree in-process against a fake Env and a loopback
// server: the Env (environment, clock, files, programs), the maker of HTTPS
// transports and the build settings. The streams of a run reach the handlers
// and the pre-run hook with the run itself.
#pragma once

#include "platform/env.h"
#include "transport/transport.h"
#include "version/version.h"

namespace zandrel::commands {

struct Context {
  Env& env;
  TransportFactory new_transport;
  BuildInfo build;
};

}  // namespace zandrel::commands
