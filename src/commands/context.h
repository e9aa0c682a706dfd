// What the commands need from the outside world, injected so that tests run
// the whole command tree in-process against a fake system and a loopback
// server: the system (environment, clock, sleeping), a way to make an HTTPS
// transport, the running executable's path and the build settings.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "transport/transport.h"

namespace zandrel::commands {

struct Context {
  System& sys;
  std::function<std::unique_ptr<Transport>()> new_transport;
  std::function<Result<std::string>()> executable_path;
  std::string version;
  std::string download_base_url;
  // Standard error, for the update notice that runs before a command.
  OutputStream* err = nullptr;
};

}  // namespace zandrel::commands
