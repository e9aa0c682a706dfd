// The command line of zandrel-sandbox: --port, --rate-limit, --data,
// --seed, --journal, --auto-claim, --log and --help, each value given as
// "--name value" or "--name=value".
#pragma once

#include <string>
#include <vector>

#include "http_status.h"

namespace zandrel::sandbox {

inline constexpr int kDefaultPort = 8787;

struct CommandLine {
  int port = kDefaultPort;
  int rate_limit = 0;
  bool log_requests = false;
  std::string data_file;
  std::string seed_file;
  std::string journal_file;
  bool auto_claim = false;
  bool help = false;
};

// `args` without the program name.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace zandrel::sandbox
