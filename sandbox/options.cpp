#include "options.h"

#include <charconv>
#include <optional>

namespace zandrel::sandbox {
namespace {

std::optional<int> ParseWhole(const std::string& text, int lowest, int highest) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      line.help = true;
      continue;
    }
    if (name == "--log" || name == "--auto-claim") {
      if (value) return Status::Error(name + " takes no value");
      (name == "--log" ? line.log_requests : line.auto_claim) = true;
      continue;
    }
    std::string* file = name == "--data"      ? &line.data_file
                        : name == "--seed"    ? &line.seed_file
                        : name == "--journal" ? &line.journal_file
                                              : nullptr;
    if (file == nullptr && name != "--port" && name != "--rate-limit") {
      return Status::Error("unknown option \"" + args[i] + "\"");
    }
    if (!value) {
      if (i + 1 == args.size()) return Status::Error(name + " needs a value");
      value = args[++i];
    }
    if (file != nullptr) {
      if (value->empty()) return Status::Error(name + " needs a file name");
      *file = *value;
      continue;
    }
    const bool port = name == "--port";
    const std::optional<int> number = port ? ParseWhole(*value, 0, 65535) : ParseWhole(*value, 0, 1000000);
    if (!number) {
      return Status::Error(name + " must be a whole number " + (port ? "from 0 to 65535" : "from 0 to 1000000") +
                           ", not \"" + *value + "\"");
    }
    (port ? line.port : line.rate_limit) = *number;
  }
  return line;
}

std::string HelpText() {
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
         "Options:\n"
         "  --port N          port to listen on (default " +
         std::to_string(kDefaultPort) +
         "); 0 picks a free port\n"
         "  --rate-limit N    allow at most N requests per second per API key under\n"
         "                    /api/ and answer the rest with HTTP 429 and\n"
         "                    \"Retry-After: 1\" (default 0: no limit)\n"
         "  --data FILE       keep the state in the SQLite database FILE (created when\n"
         "                    missing), so that it outlives the sandbox; every\n"
         "                    change is saved before its answer is sent\n"
         "  --seed FILE       load the JSON fixture FILE when the state starts empty\n"
         "  --journal FILE    append each request under /api/ to FILE as a JSON line\n"
         "  --auto-claim      newly registered agents start claimed\n"
         "  --log             write one line per request to standard error\n"
         "  -h, --help        show this help and exit\n"
         "\n"
         "Besides /api/v1/ the sandbox serves:\n"
         "  GET  /claim/TOKEN        the claim_url of a registration: opening it claims\n"
         "                           the agent, which may then write\n"
         "  GET  /checkout/PLINK     the url of a payment link: a checkout form;\n"
         "  POST /checkout/PLINK     its form field \"email\" records a paid purchase\n"
         "  GET  /sandbox/clock      the sandbox time\n"
         "  POST /sandbox/clock      {\"hours\": N} moves the sandbox time N hours\n"
         "                           forward, so vote deadlines can pass\n"
         "  POST /sandbox/reset      forget everything ({\"keep_state\":true}: only\n"
         "                           the request journal)\n"
         "  POST /sandbox/seed       add the records of a JSON fixture\n"
         "  GET  /sandbox/state      the whole state (API keys only by prefix)\n"
         "  GET  /sandbox/requests   the journal of requests under /api/\n"
         "  POST /sandbox/faults     queue a failure for matching requests;\n"
         "  GET  /sandbox/faults     list them; DELETE /sandbox/faults clears them\n"
         "See sandbox/README.md for the fixture format and the faults.\n";
}

}  // namespace zandrel::sandbox
