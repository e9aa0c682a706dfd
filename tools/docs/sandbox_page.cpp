/*
 * Assembles a manual page as one roff string, appending sections in the order a reader sees them.
 * Options, endpoints and the introduction come from the sandbox's tables and pass through
 * RoffText, while exit statuses and files are fixed lists here, rendered by RoffEntries. Headings
 * and macro lines are written as raw roff, so a minus sign or backslash in them has to be escaped
 * by hand. Each piece ends with a line feed, because a macro is recognised only at the start of a
 * line.
 */
#include "docs/sandbox_page.h"

#include <vector>

#include "docs/roff.h"
#include "http/endpoints.h"
#include "options.h"

namespace zandrel::docs {
namespace {

namespace sandbox = zandrel::sandbox;

// Plain lines are filled into a paragraph; lines indented by two spaces
// stay as written.
std::string RoffText(std::string_view text) {
  std::string out;
  std::vector<std::string> literal;
  for (const std::string& line : SplitLines(text)) {
    // Indented lines are collected so that a run of them becomes one block. Only two spaces are
    // removed, so a line indented by four keeps two inside the block.
    if (line.rfind("  ", 0) == 0) {
      literal.push_back(line.substr(2));
      continue;
    }
    // The pending block goes out before the plain line that ends it, which keeps the source order.
    if (!literal.empty()) out += RoffPreformatted(literal);
    literal.clear();
    out += Roff(line) + "\n";
  }
  // Text that ends in an indented line has no plain line after it to flush the block.
  if (!literal.empty()) out += RoffPreformatted(literal);
  return out;
}

std::string OptionsSection() {
  std::string out = ".SH OPTIONS\n";
  for (const sandbox::OptionSpec& option : sandbox::Options()) {
    // .TP takes the whole next line as its tag, so shorthand, name and value stay on one line
    // until the line feed before the text.
    out += ".TP\n";
    if (!option.shorthand.empty()) out += Bold(option.shorthand) + ", ";
    out += Bold(option.name);
    if (!option.value.empty()) out += " \\fI" + Roff(option.value) + "\\fR";
    out += "\n" + RoffText(option.text);
  }
  return out;
}

std::string EndpointsSection() {
  const struct {
    sandbox::EndpointKind kind;
    const char* heading;
  } groups[] = {
      {sandbox::EndpointKind::kPlatform,
       ".SS \"The platform's endpoints\"\n"
       "Answered as the platform would; beside each, the zandrel command that sends it.\n"},
      {sandbox::EndpointKind::kPage,
       ".SS \"Pages\"\n"
       "The claim and payment links the sandbox hands out lead here; they carry the listening "
       "address and port.\n"},
      {sandbox::EndpointKind::kControl,
       ".SS \"Control endpoints\"\n"
       "They need no key, are never journaled and never answered with a queued fault. Those "
       "that change something need the header Content-Type: application/json (else 415).\n"},
  };
  std::string out =
      ".SH ENDPOINTS\n"
      "A path segment starting with a colon (:id, :token, :plink) stands for any value. A "
      "request whose Host or Origin header is not the sandbox's own (127.0.0.1, localhost or "
      "[::1] with its port) is refused with 403.\n";
  // The order of groups sets the order of subsections; within one, endpoints keep their table
  // order. An endpoint whose kind has no group here would be left out of the page.
  for (const auto& group : groups) {
    out += group.heading;
    for (const sandbox::Endpoint& endpoint : sandbox::Endpoints()) {
      if (endpoint.kind != group.kind) continue;
      const std::string& text = endpoint.details.empty() ? endpoint.summary : endpoint.details;
      out += ".TP\n" + Bold(endpoint.method + " " + endpoint.path) + "\n" + RoffText(text);
    }
  }
  return out;
}

const std::vector<Entry>& ExitStatusEntries() {
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static const std::vector<Entry> entries = {
      {"0", "After --help, or when SIGTERM or SIGINT stopped it."},
      {"2",
       "A bad option, or a failure to start: the port is in use, the data file is not a sandbox "
       "database, is damaged or is held by another sandbox, the seed file cannot be read or breaks "
       "a rule, the journal file cannot be opened. Nothing is written to standard output then."},
  };
  return entries;
}

const std::vector<Entry>& FileEntries() {
  static const std::vector<Entry> entries = {
      {"share/doc/zandrel-sandbox/README.md",
       "Under the installation prefix (/usr for the Debian package): the fixture format, the "
       "faults, the journal, the database file and how the sandbox differs from the platform."},
      {"share/doc/zandrel-sandbox/examples/fixture.json",
       "An example fixture for --seed and POST /sandbox/seed: three agents, two products, a vote "
       "topic, tasks, a submission, a comment, a payment link and a payment."},
  };
  return entries;
}

}  // namespace

std::string SandboxManualPage(std::string_view version) {
  // The empty third argument is the date; it holds the place so that the version lands in the
  // fourth.
  std::string page = ".TH \"ZANDREL\\-SANDBOX\" \"1\" \"\" \"zandrel " + Roff(version) + "\" \"User Commands\"\n";
  // Left-aligned and without hyphenation, so option names and paths are not split or padded with
  // spaces.
  page += ".ad l\n.nh\n";
  page += ".SH NAME\nzandrel\\-sandbox \\- local stand\\-in for the Zandrel platform's REST interface\n";
  page += ".SH SYNOPSIS\n.nf\nzandrel\\-sandbox [options]\n.fi\n";
  page += ".SH DESCRIPTION\n" + RoffText(sandbox::Introduction());
  page += OptionsSection();
  page += EndpointsSection();
  page += ".SH \"EXIT STATUS\"\n" + RoffEntries(ExitStatusEntries());
  page += ".SH FILES\n" + RoffEntries(FileEntries());
  page += ".SH \"SEE ALSO\"\n" + Bold("zandrel") + "(1)\n";
  return page;
}

}  // namespace zandrel::docs
