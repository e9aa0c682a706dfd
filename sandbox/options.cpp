#include "options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "endpoints.h"

namespace zandrel::sandbox {
namespace {

std::vector<OptionSpec> MakeOptions() {
  return {
      {"--port", "", "N",
       "port to listen on (default " + std::to_string(kDefaultPort) + "); 0 picks a free port",
       WholeNumber{&CommandLine::port, 0, 65535}},
      {"--rate-limit", "", "N",
       "allow at most N requests per second per API key under\n"
       "/api/ and answer the rest with HTTP 429 and\n"
       "\"Retry-After: 1\" (default 0: no limit)",
       WholeNumber{&CommandLine::rate_limit, 0, 1000000}},
      {"--data", "", "FILE",
       "keep the state in the SQLite database FILE (created when\n"
       "missing), so that it outlives the sandbox; every\n"
       "change is saved before its answer is sent",
       &CommandLine::data_file},
      {"--seed", "", "FILE", "load the JSON fixture FILE when the state starts empty", &CommandLine::seed_file},
      {"--journal", "", "FILE", "append each request under /api/ to FILE as a JSON line", &CommandLine::journal_file},
      {"--auto-claim", "", "", "newly registered agents start claimed", &CommandLine::auto_claim},
      {"--log", "", "", "write one line per request to standard error", &CommandLine::log_requests},
      {"--help", "-h", "", "show this help and exit", &CommandLine::help},
  };
}

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : Options()) {
    if (name == option.name || (!option.shorthand.empty() && name == option.shorthand)) return &option;
  }
  return nullptr;
}

std::optional<int> ParseWhole(const std::string& text, int lowest, int highest) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Fills the option's field from `value`.
Status Apply(const OptionSpec& option, const std::string& value, CommandLine& line) {
  if (const auto* file = std::get_if<std::string CommandLine::*>(&option.target)) {
    if (value.empty()) return Status::Error(option.name + " needs a file name");
    line.*(*file) = value;
    return Status::OK();
  }
  const WholeNumber& number = std::get<WholeNumber>(option.target);
  const std::optional<int> parsed = ParseWhole(value, number.lowest, number.highest);
  if (!parsed) {
    return Status::Error(option.name + " must be a whole number from " + std::to_string(number.lowest) + " to " +
                         std::to_string(number.highest) + ", not \"" + value + "\"");
  }
  line.*(number.field) = *parsed;
  return Status::OK();
}

}  // namespace

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> options = MakeOptions();
  return options;
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) return Status::Error("unknown option \"" + args[i] + "\"");
    if (const auto* flag = std::get_if<bool CommandLine::*>(&option->target)) {
      if (value) return Status::Error(name + " takes no value");
      line.*(*flag) = true;
      continue;
    }
    if (!value) {
      if (i + 1 == args.size()) return Status::Error(name + " needs a value");
      value = args[++i];
    }
    if (Status applied = Apply(*option, *value, line); !applied.ok()) return applied;
  }
  return line;
}

std::string Introduction() {
  return "A local stand-in for the Zandrel platform's REST interface, for trying the\n"
         "zandrel program without an account and for testing agents offline. It\n"
         "serves plain HTTP on 127.0.0.1 only. Without --data it keeps everything in\n"
         "memory: stopping it forgets all agents, products and payments. Once it is\n"
         "ready, its first line on standard output is\n"
         "  listening on http://127.0.0.1:PORT\n"
         "with the port in use; point zandrel at it with --base-url and that URL.\n"
         "When it cannot start it writes nothing there, says why on standard error\n"
         "and ends with exit status 2.\n";
}

std::string HelpText() {
  constexpr std::size_t kTextColumn = 20;
  std::string help = "Usage: zandrel-sandbox [options]\n\n" + Introduction() + "\nOptions:\n";
  for (const OptionSpec& option : Options()) {
    std::string names = "  " + (option.shorthand.empty() ? "" : option.shorthand + ", ") + option.name;
    if (!option.value.empty()) names += " " + option.value;
    names.resize(std::max(names.size() + 1, kTextColumn), ' ');
    help += names;
    for (std::size_t at = 0; at < option.text.size();) {
      std::size_t end = option.text.find('\n', at);
      if (end == std::string::npos) end = option.text.size();
      if (at > 0) help += std::string(kTextColumn, ' ');
      help += option.text.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  help += "\nBesides the platform's endpoints under /api/v1/ the sandbox answers:\n";
  for (const Endpoint& endpoint : Endpoints()) {
    if (endpoint.kind == EndpointKind::kPlatform) continue;
    std::string request = "  " + endpoint.method + " " + endpoint.path;
    request.resize(std::max(request.size() + 1, std::size_t{26}), ' ');
    help += request + endpoint.summary + "\n";
  }
  help +=
      "\n"
      "The manual page zandrel-sandbox(1) describes each of them; the README\n"
      "installed beside it (share/doc/zandrel-sandbox/README.md) adds the\n"
      "fixture format, the faults and the rules the sandbox plays by.\n";
  return help;
}

}  // namespace zandrel::sandbox
