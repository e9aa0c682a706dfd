// The command line of zandrel-sandbox as a table: one row per option with
// its value's name, its text and the field it fills. The parser, --help and
// the manual page (zandrel-docs sandbox-man) all read the table, so they
// cannot name different options. Values are given as "--name value" or
// "--name=value".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/clock.h"
#include "domain/outcome.h"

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

// A whole-number option and the range it accepts.
struct WholeNumber {
  int CommandLine::*field;
  int lowest;
  int highest;
};

struct OptionSpec {
  std::string name;       // "--port"
  std::string shorthand;  // "-h", or empty
  std::string value;      // the value's name in texts ("N", "FILE"); empty for a switch
  // What the option does, in sentences without line breaks: --help wraps
  // them beside the option, the manual page fills them into a paragraph.
  std::string text;
  // A switch sets a bool, a file option a non-empty text, a sequence option
  // any unsigned 64-bit number, a time option a time from 1970 to the
  // latest the sandbox time reaches.
  std::variant<bool CommandLine::*, std::string CommandLine::*, WholeNumber, std::uint64_t CommandLine::*,
               std::optional<TimePoint> CommandLine::*>
      target;
};

// In the order --help and the manual page list them.
const std::vector<OptionSpec>& Options();

// `args` without the program name.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// What the sandbox is, in lines of text: the start of --help and the
// manual page's description. A line indented by two spaces is literal.
std::string Introduction();

std::string HelpText();

}  // namespace zandrel::sandbox
