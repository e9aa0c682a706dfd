// What the commands need from the outside world, injected so that tests run
// the whole command tree in-process against a fake Env and a loopback
// server: the Env (environment, clock, files, programs), the maker of HTTPS
// transports, the build settings and, for the update notice that runs
// before a command, standard error.
#pragma once

#include "platform/env.h"
#include "platform/streams.h"
#include "transport/transport.h"
#include "version/version.h"

namespace zandrel::commands {

struct Context {
  Env& env;
  TransportFactory new_transport;
  BuildInfo build;
  OutputStream* err = nullptr;
};

}  // namespace zandrel::commands
