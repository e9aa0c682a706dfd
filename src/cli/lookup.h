// Finding the addressed command: the words of the command line that are
// neither flags nor flag values are matched against subcommand names from
// the root down. Also the suggestions offered for a mistyped command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli/command.h"

namespace zandrel::cli {

struct CommandLookup {
  const Command* command = nullptr;
  std::string invoked_as;          // the word that named the command ("" for the root)
  std::vector<std::string> rest;   // the arguments without the command words
  // The first word that named no subcommand, when the walk stopped at one.
  std::optional<std::string> stray_word;
};

// Walks from `root` over `args`. Flags may stand anywhere; a word after a
// text or whole-number flag written without "=" is that flag's value (the
// flag is looked up in the complete flag set of the command reached so
// far). "--" ends the walk; so does a command that takes its words unparsed.
CommandLookup LookupCommand(const Command& root, const std::vector<std::string>& args);

// Step 3 of a run: the lookup, failing with the unknown-command error when
// it stops at the root with a word left over.
Result<CommandLookup> FindCommand(const Command& root, const std::vector<std::string>& args);

// Names of the root's available subcommands, in attachment order, that are
// within edit distance 2 of `typed` or begin with it (ignoring case).
std::vector<std::string> SuggestionsFor(const Command& root, std::string_view typed);

// Levenshtein distance over bytes, after lower-casing ASCII letters.
size_t CaseFoldedDistance(std::string_view a, std::string_view b);

}  // namespace zandrel::cli
