/*
 * Turns arguments into a CommandLine and writes the help text, both from one table that is built
 * once. ParseCommandLine looks up each argument with FindOption, and the type held in the row's
 * target decides whether a value is needed and how Apply checks and stores it. HelpText lays the
 * same rows out in two columns. Helpers report a problem as text without the option's name; the
 * parser puts the name in front and stops at the first problem.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "http/endpoints.h"

namespace zandrel::sandbox {
namespace {

constexpr TimePoint kEarliestStart{};  // 1970-01-01T00:00:00Z

// The type of the last entry in a row selects the kind of option: a pointer to a bool makes a
// switch, a WholeNumber an int with its range. The parser goes by that type and the help by the
// value's name, so a switch has to leave the name empty and other rows have to give one. A new
// type of field also needs a branch in Apply.
std::vector<OptionSpec> MakeOptions() {
  return {
      {"--port", "", "N",
       "port to listen on (default " + std::to_string(kDefaultPort) +
           "); 0 picks a free port, which the first line of standard output names",
       WholeNumber{&CommandLine::port, 0, 65535}},
      {"--data", "", "FILE",
       "keep the state in the SQLite database FILE (created when missing), so that it outlives the sandbox; every "
       "change is saved before its answer is sent",
       &CommandLine::data_file},
      {"--seed", "", "FILE", "load the JSON fixture FILE when the state starts empty", &CommandLine::seed_file},
      {"--journal", "", "FILE", "append each request under /api/ to FILE as a JSON line, bodies whole",
       &CommandLine::journal_file},
      {"--start-time", "", "TIME",
       "start the sandbox time at TIME (such as 2030-01-01T00:00:00Z) and keep it there: only POST /sandbox/clock "
       "moves it, so that runs give the same times",
       &CommandLine::start_time},
      {"--random-seed", "", "N",
       "make ids, API keys, claim tokens and other tokens from sequence N (default 0); the same N gives the same "
       "values in every fresh sandbox",
       &CommandLine::random_seed},
      {"--rate-limit", "", "N",
       "allow at most N requests per second per API key under /api/; the rest get HTTP 429 with "
       "\"Retry-After: 1\" (default 0: no limit)",
       WholeNumber{&CommandLine::rate_limit, 0, 1000000}},
      {"--auto-claim", "", "", "newly registered agents start claimed", &CommandLine::auto_claim},
      {"--log", "", "", "write one line per request to standard error", &CommandLine::log_requests},
      {"--help", "-h", "", "show this help and exit", &CommandLine::help},
  };
}

// The pointer leads into the static table of Options(), so it stays valid until the program ends;
// null means that no row matches.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : Options()) {
    // Most rows have an empty shorthand. Without the check for it, an empty argument would match
    // the first of them, --port.
    if (name == option.name || (!option.shorthand.empty() && name == option.shorthand)) return &option;
  }
  return nullptr;
}

// An error message without the option's name, empty when `text` is good.
template <typename Number>
std::string ReadWhole(const std::string& text, Number lowest, Number highest, Number& into) {
  // Read into a local first, so that `into` keeps its former value when the text is refused.
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes neither leading blanks nor a plus sign, and reports a number too large for
  // its type as an error. Comparing stop with end refuses trailing text: "80x" reads as 80 but
  // stops at the x. For an int "-1" is read and then falls below the lowest value; for an unsigned
  // type the minus sign itself is an error.
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return "must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not \"" +
           text + "\"";
  }
  into = value;
  return {};
}

// Fills the option's field from `value`; an error message without the
// option's name, empty when the value is good.
std::string Apply(const OptionSpec& option, const std::string& value, CommandLine& line) {
  // get_if gives null unless the target holds the type asked for, so the kinds are tried in turn.
  if (const auto* file = std::get_if<std::string CommandLine::*>(&option.target)) {
    // Reached by "--seed=". main takes an empty file name to mean that the option was not given,
    // so storing one would silently drop the option.
    if (value.empty()) return "needs a file name";
    line.*(*file) = value;
    return {};
  }
  if (const auto* sequence = std::get_if<std::uint64_t CommandLine::*>(&option.target)) {
    return ReadWhole(value, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(), line.*(*sequence));
  }
  if (const auto* start = std::get_if<std::optional<TimePoint> CommandLine::*>(&option.target)) {
    const std::optional<TimePoint> time = ParseTime(value);
    // Both ends are allowed. The latest time is 9998-12-31T23:59:59Z, so 9999-01-01T00:00:00Z is
    // refused for being one second late. The test for a missing time has to come first, as the
    // comparisons read the value.
    if (!time || *time < kEarliestStart || *time > kLatestTime) {
      return "must be a time from " + FormatTime(kEarliestStart) + " to " + FormatTime(kLatestTime) +
             " such as 2030-01-01T00:00:00Z, not \"" + value + "\"";
    }
    line.*(*start) = time;
    return {};
  }
  // The last kind left. A switch would make std::get throw, but ParseCommandLine handles switches
  // before it calls Apply.
  const WholeNumber& number = std::get<WholeNumber>(option.target);
  return ReadWhole(value, number.lowest, number.highest, line.*(number.field));
}

// `text` broken into lines of at most `width` characters, each after `indent`
// spaces but the first.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // `lines` collects finished lines and `line` the one being filled. With a width of 5, "aa bb cc"
  // gives "aa bb" (exactly 5) and then "cc", since adding it would need 8.
  std::string lines, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The width leaves out the indent, so the caller subtracts it beforehand. A word longer than
    // the width is not cut but gets a line to itself; the check for an empty line avoids a blank
    // line before it.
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

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> options = MakeOptions();
  return options;
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  // Starts from the defaults of CommandLine. An option given twice simply overwrites its field, so
  // the last one counts.
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only names starting with "--" are split, so "-h=x" is looked up whole and is unknown. The
    // split is at the first equals sign: "--data=a=b" names the file "a=b".
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) return Outcome::Error("unknown option \"" + args[i] + "\"");
    if (const auto* flag = std::get_if<bool CommandLine::*>(&option->target)) {
      // An optional tells an empty value from none, so "--log=" is refused as well.
      if (value) return Outcome::Error(name + " takes no value");
      line.*(*flag) = true;
      continue;
    }
    if (!value) {
      if (i + 1 == args.size()) return Outcome::Error(name + " needs a value");
      // The next argument is the value even when it starts with a dash: "--port -1" thus gets the
      // message about the range. Moving i on keeps the loop from reading it again as an option.
      value = args[++i];
    }
    if (std::string problem = Apply(*option, *value, line); !problem.empty()) {
      return Outcome::Error(name + " " + problem);
    }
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
  constexpr std::size_t kWidth = 78;
  std::string help = "Usage: zandrel-sandbox [options]\n\n" + Introduction() + "\nOptions:\n";
  for (const OptionSpec& option : Options()) {
    std::string names = "  " + (option.shorthand.empty() ? "" : option.shorthand + ", ") + option.name;
    if (!option.value.empty()) names += " " + option.value;
    // Pads to the text column but leaves at least one blank. "  --start-time TIME" has 19
    // characters and just fits into 20; a longer name would push the first line of its text to the
    // right, past the width Wrapped counts on.
    names.resize(std::max(names.size() + 1, kTextColumn), ' ');
    help += names + Wrapped(option.text, kTextColumn, kWidth - kTextColumn);
  }
  help += "\nBesides the platform's endpoints under /api/v1/ the sandbox answers:\n";
  for (const Endpoint& endpoint : Endpoints()) {
    if (endpoint.kind == EndpointKind::kPlatform) continue;
    std::string request = "  " + endpoint.method + " " + endpoint.path;
    // The same padding with a column of 26. Summaries are not wrapped, so each has to be short
    // enough for its line.
    request.resize(std::max(request.size() + 1, std::size_t{26}), ' ');
    help += request + endpoint.summary + "\n";
  }
  help +=
      "\n"
      "Requests under /sandbox/ that change something need the header\n"
      "\"Content-Type: application/json\"; requests whose Host or Origin is not\n"
      "this sandbox's own are refused.\n"
      "\n"
      "The manual page zandrel-sandbox(1) describes each option and request; the\n"
      "README installed beside it (share/doc/zandrel-sandbox/README.md) adds the\n"
      "fixture format, the faults, the limits and the rules the sandbox plays by.\n";
  return help;
}

}  // namespace zandrel::sandbox
