/*
 * Builds help text from a command's declarations and returns it as strings, leaving the writing to
 * the caller. HelpScreen puts the description above UsageBlock, which lists subcommands and
 * formats the command's own and inherited flags separately through FlagBlock. Listing and default
 * texts come from shared functions, so whatever else uses them shows the same selection and
 * wording.
 */
#include "cli/help.h"

#include <algorithm>

#include "base/quote.h"
#include "base/text.h"

namespace zandrel::cli {
namespace {

// The width is a minimum counted in bytes; longer text is returned uncut.
std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

std::string FlagLeftPart(const Flag& flag) {
  std::string left;
  if (flag.shorthand != 0) {
    left.append("  -").append(1, flag.shorthand).append(", --");
  } else {
    // Six spaces take the place of "  -h, ", so long names line up with or without a short form.
    left.append("      --");
  }
  left.append(flag.name);
  const std::string_view type = ValueTypeName(flag.kind);
  if (!type.empty()) left.append(" ").append(type);
  return left;
}

// " (default ...)" when the default is not the kind's zero value.
std::string DefaultSuffix(const Flag& flag) {
  // The default is read as at the start of a run, so an int default of "0" or an empty one adds no
  // suffix, while a text default "table" gives (default "table").
  FlagValue probe(flag);
  ResetToDefault(probe);
  switch (flag.kind) {
    case FlagKind::kText:
      return probe.text.empty() ? "" : " (default " + QuoteText(probe.text) + ")";
    case FlagKind::kInt:
      return probe.integer == 0 ? "" : " (default " + std::to_string(probe.integer) + ")";
    case FlagKind::kBool:
      return probe.on ? " (default true)" : "";
  }
  return "";
}

size_t NameColumnWidth(const Command& command) {
  // Eleven is the minimum width. All children are measured, including those that ListedSubcommands
  // leaves out.
  size_t width = 11;
  for (const auto& child : command.children()) width = std::max(width, child->Name().size());
  return width;
}

}  // namespace

std::vector<const Command*> ListedSubcommands(const Command& command) {
  std::vector<const Command*> listed;
  for (const auto& child : command.children()) {
    // "help" is listed even when it does not count as available. The returned pointers refer to
    // commands the tree owns.
    if (child->IsAvailable() || child->Name() == "help") listed.push_back(child.get());
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return listed;
}

// Parents come before their children, each level sorted by name. The root is included
// unconditionally, while an unlisted command hides everything below it.
std::vector<const Command*> ListedCommandTree(const Command& root) {
  std::vector<const Command*> commands = {&root};
  for (const Command* child : ListedSubcommands(root)) {
    const std::vector<const Command*> below = ListedCommandTree(*child);
    commands.insert(commands.end(), below.begin(), below.end());
  }
  return commands;
}

std::string FlagUsage(const Flag& flag) { return std::string(flag.usage) + DefaultSuffix(flag); }

std::string FlagBlock(const std::vector<Flag>& flags) {
  size_t widest = 0;
  for (const Flag& flag : flags) widest = std::max(widest, FlagLeftPart(flag).size());
  // Three spaces follow the widest left part. With "  -h, --help" (12) and "      --count int"
  // (17), usage texts start after 20 characters.
  const size_t usage_column = widest + 3;
  std::string block;
  for (const Flag& flag : flags) {
    std::string usage = FlagUsage(flag);
    // A line break inside a usage text continues at the usage column.
    for (size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1)) {
      usage.insert(at + 1, std::string(usage_column, ' '));
    }
    block += PadRight(FlagLeftPart(flag), usage_column) + usage + "\n";
  }
  // The final newline is trimmed because UsageBlock adds its own separators between sections.
  return std::string(TrimEnd(block));
}

std::string UsageBlock(const Command& command, bool with_help_flag) {
  std::string block = "Usage:";
  // A group without a handler gets no use line, only the "[command]" form; a command with both a
  // handler and available subcommands shows both.
  if (command.handler) block += "\n  " + command.UseLine();
  const bool has_subcommands = command.HasAvailableSubcommands();
  if (has_subcommands) block += "\n  " + command.CommandPath() + " [command]";
  if (has_subcommands) {
    block += "\n\nAvailable Commands:";
    const size_t width = NameColumnWidth(command);
    for (const Command* child : ListedSubcommands(command)) {
      block.append("\n  ").append(PadRight(child->Name(), width)).append(" ");
      block.append(child->short_text);
    }
  }
  const std::vector<Flag> own = command.OwnFlags(with_help_flag);
  if (!own.empty()) block += "\n\nFlags:\n" + FlagBlock(own);
  const std::vector<Flag> inherited = command.InheritedFlags();
  if (!inherited.empty()) block += "\n\nGlobal Flags:\n" + FlagBlock(inherited);
  if (has_subcommands) {
    block += "\n\nUse \"" + command.CommandPath() +
             " [command] --help\" for more information about a command.";
  }
  return block + "\n";
}

std::string HelpScreen(const Command& command) {
  std::string screen(TrimEnd(command.long_text.empty() ? command.short_text : command.long_text));
  if (!screen.empty()) screen += "\n\n";
  // With neither a handler nor children there is no usage to show, and the screen is just the
  // description.
  if (command.handler || !command.children().empty()) screen += UsageBlock(command);
  return screen;
}

}  // namespace zandrel::cli
