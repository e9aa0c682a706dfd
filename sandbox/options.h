// The command line of zandrel-sandbox: --port, --rate-limit, --log and
// --help, each value given as "--name value" or "--name=value".
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

namespace zandrel::sandbox {

inline constexpr int kDefaultPort = 8787;

struct CommandLine {
  int port = kDefaultPort;
  int rate_limit = 0;
  bool log_requests = false;
  bool help = false;
};

// `args` without the program name.
zandrel::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace zandrel::sandbox
