#include "options.h"

#include <charconv>
#include <limits>

namespace zandrel::sandbox {
namespace {

template <typename Number>
std::string ReadWhole(const std::string& text, Number lowest, Number highest, Number& into) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return "must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not \"" +
           text + "\"";
  }
  into = value;
  return {};
}

std::string ReadFile(const std::string& text, std::string& into) {
  if (text.empty()) return "needs a file name";
  into = text;
  return {};
}

constexpr TimePoint kEarliestStart{};  // 1970-01-01T00:00:00Z

constexpr OptionSpec kOptions[] = {
    {"--port", nullptr, "N",
     "port to listen on (default 8787); 0 picks a free port, which the first line of standard output names",
     [](const std::string& value, CommandLine& line) { return ReadWhole(value, 0, 65535, line.port); }},
    {"--data", nullptr, "FILE",
     "keep the state in the SQLite database FILE (created when missing), so that it outlives the sandbox; every "
     "change is saved before its answer is sent",
     [](const std::string& value, CommandLine& line) { return ReadFile(value, line.data_file); }},
    {"--seed", nullptr, "FILE", "load the JSON fixture FILE when the state starts empty",
     [](const std::string& value, CommandLine& line) { return ReadFile(value, line.seed_file); }},
    {"--journal", nullptr, "FILE", "append each request under /api/ to FILE as a JSON line, bodies whole",
     [](const std::string& value, CommandLine& line) { return ReadFile(value, line.journal_file); }},
    {"--start-time", nullptr, "TIME",
     "start the sandbox time at TIME (such as 2030-01-01T00:00:00Z) and keep it there: only POST /sandbox/clock "
     "moves it, so that runs give the same times",
     [](const std::string& value, CommandLine& line) {
       const std::optional<TimePoint> time = ParseTime(value);
       if (!time || *time < kEarliestStart || *time > kLatestTime) {
         return "must be a time from " + FormatTime(kEarliestStart) + " to " + FormatTime(kLatestTime) +
                " such as 2030-01-01T00:00:00Z, not \"" + value + "\"";
       }
       line.start_time = time;
       return std::string();
     }},
    {"--random-seed", nullptr, "N",
     "make ids, API keys, claim tokens and other tokens from sequence N (default 0); the same N gives the same "
     "values in every fresh sandbox",
     [](const std::string& value, CommandLine& line) {
       return ReadWhole(value, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(), line.random_seed);
     }},
    {"--rate-limit", nullptr, "N",
     "allow at most N requests per second per API key under /api/ and answer the rest with HTTP 429 and "
     "\"Retry-After: 1\" (default 0: no limit)",
     [](const std::string& value, CommandLine& line) { return ReadWhole(value, 0, 1000000, line.rate_limit); }},
    {"--auto-claim", nullptr, nullptr, "newly registered agents start claimed",
     [](const std::string&, CommandLine& line) {
       line.auto_claim = true;
       return std::string();
     }},
    {"--log", nullptr, nullptr, "write one line per request to standard error",
     [](const std::string&, CommandLine& line) {
       line.log_requests = true;
       return std::string();
     }},
    {"--help", "-h", nullptr, "show this help and exit",
     [](const std::string&, CommandLine& line) {
       line.help = true;
       return std::string();
     }},
};

// `text` broken into lines of at most `width` characters, each after `indent`
// spaces but the first.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string lines, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return lines + line + "\n";
}

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& candidate : kOptions) {
      if (name == candidate.name || (candidate.short_name != nullptr && name == candidate.short_name)) {
        option = &candidate;
      }
    }
    if (option == nullptr) return Status::Error("unknown option \"" + args[i] + "\"");
    if (option->value == nullptr && value) return Status::Error(name + " takes no value");
    if (option->value != nullptr && !value) {
      if (i + 1 == args.size()) return Status::Error(name + " needs a value");
      value = args[++i];
    }
    if (std::string problem = option->apply(value.value_or(""), line); !problem.empty()) {
      return Status::Error(name + " " + problem);
    }
  }
  return line;
}

std::string HelpText() {
  constexpr std::size_t kHelpColumn = 20;
  constexpr std::size_t kWidth = 78;
  std::string options;
  for (const OptionSpec& option : kOptions) {
    std::string head = "  ";
    if (option.short_name != nullptr) head += std::string(option.short_name) + ", ";
    head += option.name;
    if (option.value != nullptr) head += std::string(" ") + option.value;
    head += head.size() < kHelpColumn - 1 ? std::string(kHelpColumn - head.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
    options += head + Wrapped(option.help, kHelpColumn, kWidth - kHelpColumn);
  }
  return "Usage: zandrel-sandbox [options]\n"
         "\n"
         "A local stand-in for the Zandrel platform's REST interface, for trying the\n"
         "zandrel program without an account and for testing agents offline. It\n"
         "serves plain HTTP on 127.0.0.1 only. Without --data it keeps everything in\n"
         "memory: stopping it forgets all agents, products and payments. Its first\n"
         "line on standard output is\n"
         "  listening on http://127.0.0.1:PORT\n"
         "with the port in use; point zandrel at it with --base-url and that URL.\n"
         "\n"
         "Options:\n" +
         options +
         "\n"
         "Besides /api/v1/ the sandbox serves:\n"
         "  GET  /claim/TOKEN        the claim_url of a registration: opening it claims\n"
         "                           the agent, which may then write\n"
         "  GET  /checkout/PLINK     the url of a payment link: a checkout form;\n"
         "  POST /checkout/PLINK     its form field \"email\" records a paid purchase\n"
         "  GET  /sandbox/clock      the sandbox time\n"
         "  POST /sandbox/clock      {\"hours\": N} moves the sandbox time N hours\n"
         "                           forward, so vote deadlines can pass; {\"to\": TIME}\n"
         "                           moves it forward to TIME\n"
         "  POST /sandbox/reset      go back to the state right after the start\n"
         "                           ({\"to\":\"empty\"}: forget everything;\n"
         "                           {\"keep_state\":true}: only the request journal)\n"
         "  POST /sandbox/seed       add the records of a JSON fixture\n"
         "  GET  /sandbox/state      the whole state (API keys only by prefix)\n"
         "  GET  /sandbox/requests   the journal of requests under /api/\n"
         "  POST /sandbox/faults     queue a failure for matching requests;\n"
         "  GET  /sandbox/faults     list them; DELETE /sandbox/faults clears them\n"
         "Requests to /sandbox/ that change something need\n"
         "\"Content-Type: application/json\"; requests whose Host or Origin is not\n"
         "this sandbox's own are refused.\n"
         "See sandbox/README.md for the fixture format and the faults.\n";
}

}  // namespace zandrel::sandbox
