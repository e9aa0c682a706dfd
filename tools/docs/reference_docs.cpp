#include "docs/reference_docs.h"

#include <algorithm>
#include <cstdio>

#include "cli/help.h"
#include "commands/request_builder.h"
#include "commands/resource_spec.h"
#include "docs/roff.h"

namespace zandrel::docs {
namespace {

// A Long text as the help screens show it: paragraphs separated by empty
// lines, where lines indented by two spaces (lists, commands) keep their
// layout, and a paragraph headed "Examples:" that has a section of its own.
struct TextRun {
  bool preformatted = false;
  std::vector<std::string> lines;
};
using Paragraph = std::vector<TextRun>;

struct Description {
  std::vector<Paragraph> paragraphs;
  std::vector<std::string> examples;
};

std::string WithoutIndent(const std::string& line) {
  return line.rfind("  ", 0) == 0 ? line.substr(2) : line;
}

Description ParseDescription(const cli::Command& command) {
  Description description;
  const std::string_view text = command.long_text.empty() ? command.short_text : command.long_text;
  bool in_examples = false;
  Paragraph paragraph;
  auto close_paragraph = [&] {
    if (!paragraph.empty()) description.paragraphs.push_back(std::move(paragraph));
    paragraph.clear();
  };
  for (const std::string& line : SplitLines(text)) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      close_paragraph();
      in_examples = false;
      continue;
    }
    if (line == "Examples:") {
      close_paragraph();
      in_examples = true;
      continue;
    }
    if (in_examples) {
      description.examples.push_back(WithoutIndent(line));
      continue;
    }
    const bool preformatted = line[0] == ' ';
    if (paragraph.empty() || paragraph.back().preformatted != preformatted) {
      paragraph.push_back(TextRun{preformatted, {}});
    }
    paragraph.back().lines.push_back(preformatted ? WithoutIndent(line) : line);
  }
  close_paragraph();
  return description;
}

std::vector<std::string> SynopsisLines(const cli::Command& command) {
  std::vector<std::string> lines;
  if (command.handler) lines.push_back(command.UseLine());
  if (command.HasAvailableSubcommands()) lines.push_back(command.CommandPath() + " [command]");
  return lines;
}

// What the program reads and writes besides its command line; documented
// on the root's page only.
const std::vector<Entry>& EnvironmentEntries() {
  static const std::vector<Entry> entries = {
      {"ZANDREL_API_KEY",
       "The API key, used when --api-key is not given; it wins over the key stored in "
       "config.json."},
      {"CI",
       "When exactly \"true\" (lower case; TRUE, 1 or yes do not count), no update check runs "
       "and no new-version notice is printed."},
      {"NO_UPDATE_CHECK", "The same as CI: exactly \"true\" turns the update check off."},
      {"ZANDREL_COMPLETION_DESCRIPTIONS",
       "One of 0, f, F, FALSE, false or False makes completion requests answer without "
       "descriptions."},
      {"XDG_CONFIG_HOME, HOME",
       "On Linux the configuration folder is $XDG_CONFIG_HOME/zandrel, or ~/.config/zandrel "
       "when XDG_CONFIG_HOME is unset or empty. On macOS it is "
       "~/Library/Application Support/zandrel."},
      {"APPDATA",
       "On Windows the configuration folder is %APPDATA%\\zandrel, or "
       "AppData\\Roaming\\zandrel in the home folder when APPDATA is unset or empty."},
      {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
       "The proxy for https and http URLs, and the comma-separated hosts and domains reached "
       "without one (the lower-case names are read when the upper-case ones are unset). "
       "Loopback addresses never use a proxy."},
  };
  return entries;
}

const std::vector<Entry>& FileEntries() {
  static const std::vector<Entry> entries = {
      {"config.json",
       "The API key and base URL stored by zandrel configure, in the configuration folder "
       "(see XDG_CONFIG_HOME and APPDATA): ~/.config/zandrel/config.json on Linux, "
       "~/Library/Application Support/zandrel/config.json on macOS, "
       "%APPDATA%\\zandrel\\config.json on Windows."},
      {"update-check.json",
       "When the download server was last asked for the latest version and what it answered, "
       "next to config.json; the server is asked at most once every four hours."},
  };
  return entries;
}

const std::vector<Entry>& ExitStatusEntries() {
  static const std::vector<Entry> entries = {
      {"0", "The command succeeded, or a help screen was shown."},
      {"1", "Any error; the reason is on standard error, as a line starting with \"Error: \"."},
  };
  return entries;
}

// --- the request a resource command sends --------------------------------

// The row of the resource table behind `command`, or null for commands that
// send no platform request (configure, help, version...).
const commands::ResourceSpec* ResourceRowOf(const cli::Command& command) {
  if (command.parent() == nullptr) return nullptr;
  std::string parent_path;  // below the root, as the table writes it: "payments links"
  for (const cli::Command* at = command.parent(); at->parent() != nullptr; at = at->parent()) {
    parent_path = parent_path.empty() ? at->Name() : at->Name() + " " + parent_path;
  }
  for (const commands::ResourceSpec& row : commands::ResourceCommands()) {
    if (row.parent_path == parent_path && row.use.substr(0, row.use.find(' ')) == command.Name()) {
      return &row;
    }
  }
  return nullptr;
}

// The request as the journal of a test server shows it: the method and
// path, how it is authenticated, and where each option goes.
struct RequestDoc {
  std::string request_line;  // "GET /api/v1/tasks/:id"
  std::vector<std::string> notes;
  std::vector<Entry> parameters;
};

std::string_view JsonKindName(commands::BodyKind kind) {
  switch (kind) {
    case commands::BodyKind::kText:
      return "string";
    case commands::BodyKind::kInt:
      return "integer";
    case commands::BodyKind::kBool:
      return "boolean";
    case commands::BodyKind::kTextList:
      return "array of strings";
  }
  return "";
}

std::string_view InclusionText(commands::Inclusion inclusion) {
  switch (inclusion) {
    case commands::Inclusion::kAlways:
      return "always sent";
    case commands::Inclusion::kWhenNonEmpty:
      return "left out when empty";
    case commands::Inclusion::kWhenGiven:
      return "sent only when the option is given";
  }
  return "";
}

RequestDoc DescribeRequest(const commands::ResourceSpec& row) {
  RequestDoc doc;
  doc.request_line = std::string(row.method) + " " + std::string(row.path);
  doc.notes.push_back(row.authenticated ? "Sent with the API key (--api-key, else ZANDREL_API_KEY, else "
                                          "config.json) as \"Authorization: Bearer KEY\"."
                                        : "Sent without an API key.");
  if (const size_t open = row.use.find('['); open != std::string_view::npos) {
    const std::string argument(row.use.substr(open + 1, row.use.find(']') - open - 1));
    doc.notes.push_back("The path's :id is the " + argument + " argument, escaped as one path segment.");
  }
  bool has_query = false;
  bool has_body = false;
  for (const commands::FlagSpec& flag : row.flags) {
    const std::string key = commands::KeyForFlag(flag.name);
    if (flag.destination == commands::Destination::kQuery) {
      has_query = true;
      doc.parameters.push_back({key, "Query parameter from --" + std::string(flag.name) + "; left out when empty."});
    } else if (flag.destination == commands::Destination::kBody) {
      has_body = true;
      doc.parameters.push_back({key, "Body member (" + std::string(JsonKindName(flag.body_kind)) + ") from --" +
                                         std::string(flag.name) + "; " + std::string(InclusionText(flag.inclusion)) + "."});
    }
  }
  if (has_query) doc.notes.push_back("Query parameters are sent in name order.");
  if (has_body) {
    doc.notes.push_back(
        "The body is a JSON object (Content-Type: application/json) with the members below, in name "
        "order.");
  } else if (row.sends_body) {
    doc.notes.push_back("The body is the empty JSON object {} (Content-Type: application/json).");
  } else {
    doc.notes.push_back("No body is sent.");
  }
  return doc;
}

// --- manual pages -------------------------------------------------------

std::string RoffParagraphs(const std::vector<Paragraph>& paragraphs) {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += ".PP\n";
    for (const TextRun& run : paragraphs[i]) {
      out += run.preformatted ? RoffPreformatted(run.lines) : RoffLines(run.lines);
    }
  }
  return out;
}

std::string RoffFlags(const std::vector<cli::Flag>& flags) {
  std::string out;
  for (const cli::Flag& flag : flags) {
    out += ".TP\n";
    if (flag.shorthand != 0) out += Bold(std::string("-") + flag.shorthand) + ", ";
    out += Bold("--" + std::string(flag.name));
    const std::string_view type = cli::ValueTypeName(flag.kind);
    if (!type.empty()) out.append(" \\fI").append(Roff(type)).append("\\fR");
    out.append("\n").append(RoffLines(SplitLines(cli::FlagUsage(flag))));
  }
  return out;
}

std::string PageReference(const cli::Command& command) { return Bold(PageName(command)) + "(1)"; }

std::string ManualPage(const cli::Command& command, std::string_view version) {
  const std::string name = PageName(command);
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const Description description = ParseDescription(command);

  std::string page = ".TH \"" + Roff(upper) + "\" \"1\" \"\" \"zandrel " + Roff(version) +
                     "\" \"User Commands\"\n";
  // Left-adjusted and unhyphenated: names and paths stay whole.
  page += ".ad l\n.nh\n";
  page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(command.short_text) + "\n";
  page += ".SH SYNOPSIS\n.nf\n";
  for (const std::string& line : SynopsisLines(command)) page += Roff(line) + "\n";
  page += ".fi\n";
  page += ".SH DESCRIPTION\n" + RoffParagraphs(description.paragraphs);

  const std::vector<const cli::Command*> children = cli::ListedSubcommands(command);
  if (!children.empty()) {
    page += ".SH COMMANDS\n";
    for (const cli::Command* child : children) {
      page += ".TP\n" + PageReference(*child) + "\n" + Roff(child->short_text) + "\n";
    }
  }
  const std::vector<cli::Flag> own = command.OwnFlags();
  const std::vector<cli::Flag> inherited = command.InheritedFlags();
  page += ".SH OPTIONS\n" + RoffFlags(own);
  if (!inherited.empty()) page += ".SS \"Global options\"\n" + RoffFlags(inherited);
  if (const commands::ResourceSpec* row = ResourceRowOf(command)) {
    const RequestDoc request = DescribeRequest(*row);
    page += ".SH REQUEST\n" + Bold(request.request_line) + "\n.PP\n" + RoffLines(request.notes) +
            RoffEntries(request.parameters);
  }
  if (!description.examples.empty()) {
    page += ".SH EXAMPLES\n.nf\n" + RoffLines(description.examples) + ".fi\n";
  }
  if (command.parent() == nullptr) {
    page += ".SH ENVIRONMENT\n" + RoffEntries(EnvironmentEntries());
    page += ".SH FILES\n" + RoffEntries(FileEntries());
    page += ".SH \"EXIT STATUS\"\n" + RoffEntries(ExitStatusEntries());
  }

  std::vector<std::string> see_also;
  if (command.parent() != nullptr) see_also.push_back(PageReference(*command.parent()));
  for (const cli::Command* child : children) see_also.push_back(PageReference(*child));
  if (command.parent() != nullptr && command.parent()->parent() != nullptr) {
    see_also.push_back(PageReference(command.Root()));
  }
  if (!see_also.empty()) {
    page += ".SH \"SEE ALSO\"\n";
    for (size_t i = 0; i < see_also.size(); ++i) {
      page += see_also[i] + (i + 1 < see_also.size() ? ",\n" : "\n");
    }
  }
  return page;
}

// --- Markdown -----------------------------------------------------------

std::string Markdown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '<' ||
        c == '>') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string Fenced(const std::vector<std::string>& lines) {
  std::string out = "```text\n";
  for (const std::string& line : lines) out += line + "\n";
  return out + "```\n";
}

std::string MarkdownParagraphs(const std::vector<Paragraph>& paragraphs) {
  std::string out;
  for (const Paragraph& paragraph : paragraphs) {
    for (const TextRun& run : paragraph) {
      if (run.preformatted) {
        out.append("\n").append(Fenced(run.lines));
      } else {
        out += "\n";
        for (const std::string& line : run.lines) out += Markdown(line) + "\n";
      }
    }
  }
  return out;
}

std::string MarkdownEntries(const std::vector<Entry>& entries) {
  std::string out = "\n";
  for (const Entry& entry : entries) out += "- `" + entry.term + "`: " + Markdown(entry.text) + "\n";
  return out;
}

std::string MarkdownLink(const cli::Command& command) {
  return "[" + command.CommandPath() + "](" + PageName(command) + ".md)";
}

std::string MarkdownPage(const cli::Command& command) {
  const Description description = ParseDescription(command);
  std::string page = "# " + command.CommandPath() + "\n\n" + Markdown(command.short_text) + "\n";
  page += MarkdownParagraphs(description.paragraphs);
  page += "\n## Usage\n\n" + Fenced(SplitLines(cli::UsageBlock(command)));
  if (const commands::ResourceSpec* row = ResourceRowOf(command)) {
    const RequestDoc request = DescribeRequest(*row);
    page += "\n## Request\n\n`" + request.request_line + "`\n\n";
    for (const std::string& note : request.notes) page += Markdown(note) + "\n";
    if (!request.parameters.empty()) page += MarkdownEntries(request.parameters);
  }
  if (!description.examples.empty()) page += "\n## Examples\n\n" + Fenced(description.examples);
  if (command.parent() == nullptr) {
    page += "\n## Environment\n" + MarkdownEntries(EnvironmentEntries());
    page += "\n## Files\n" + MarkdownEntries(FileEntries());
    page += "\n## Exit status\n" + MarkdownEntries(ExitStatusEntries());
    page += "\n## All commands\n\n";
    for (const cli::Command* documented : cli::ListedCommandTree(command)) {
      if (documented == &command) continue;
      page += "- " + MarkdownLink(*documented) + ": " + Markdown(documented->short_text) + "\n";
    }
  } else {
    page += "\n## See also\n\n- " + MarkdownLink(*command.parent()) + "\n";
    for (const cli::Command* child : cli::ListedSubcommands(command)) {
      page += "- " + MarkdownLink(*child) + "\n";
    }
  }
  page += "\n---\n\nWritten by `zandrel-docs` from the program's command tree; do not edit by hand.\n";
  return page;
}

}  // namespace

std::string PageName(const cli::Command& command) {
  std::string name = command.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::vector<DocFile> ManualPages(const cli::Command& root, std::string_view version) {
  std::vector<DocFile> pages;
  for (const cli::Command* command : cli::ListedCommandTree(root)) {
    pages.push_back({PageName(*command) + ".1", ManualPage(*command, version)});
  }
  return pages;
}

std::vector<DocFile> MarkdownReference(const cli::Command& root) {
  std::vector<DocFile> pages;
  for (const cli::Command* command : cli::ListedCommandTree(root)) {
    pages.push_back({PageName(*command) + ".md", MarkdownPage(*command)});
  }
  return pages;
}

}  // namespace zandrel::docs
