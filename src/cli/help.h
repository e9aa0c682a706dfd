// Help screens and usage blocks, built from the command declarations alone:
// the description, "Usage:" with the use line, the subcommand listing, the
// "Flags:" and "Global Flags:" blocks and the closing hint line.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace zandrel::cli {

// The description (Long, else Short) followed by the usage block.
std::string HelpScreen(const Command& command);

// The usage block ending in one line feed. `with_help_flag` false leaves the
// help flag's line out of "Flags:" (the help command's unknown-topic case).
std::string UsageBlock(const Command& command, bool with_help_flag = true);

// The flag's usage text followed by " (default ...)" when its default is not
// the kind's zero value, as the flag blocks show it.
std::string FlagUsage(const Flag& flag);

// One line per flag in the given order, usage texts aligned three columns
// after the longest left part; no trailing line feed.
std::string FlagBlock(const std::vector<Flag>& flags);

// The subcommands that the help screen lists under "Available Commands:"
// (help included, hidden ones not), sorted by name.
std::vector<const Command*> ListedSubcommands(const Command& command);

// The root and every command its help screens lead to, depth first in
// listing order: what a reader finds by following the listings down. The
// help goldens and the command reference both walk the tree this way.
std::vector<const Command*> ListedCommandTree(const Command& root);

}  // namespace zandrel::cli
