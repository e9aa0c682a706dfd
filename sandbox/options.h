// The command line of zandrel-sandbox: one table of its options, from which
// the parser, the help screen and the manual page are written, each value
// given as "--name value" or "--name=value".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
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
  std::optional<TimePoint> start_time;
  std::uint64_t random_seed = 0;
  bool help = false;
};

struct OptionSpec {
  const char* name;        // "--port"
  const char* short_name;  // "-h", or nullptr
  const char* value;       // what the value is ("N", "FILE"); nullptr for a switch
  // What the option does: sentences without line breaks.
  const char* help;
  // Stores `value` (empty for a switch) into `line`; an error message
  // without the option's name, empty when the value is good.
  std::string (*apply)(const std::string& value, CommandLine& line);
};

std::span<const OptionSpec> OptionTable();

// `args` without the program name.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace zandrel::sandbox
