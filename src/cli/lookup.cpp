/*
 * Resolves a command line to a command by walking down the tree one matching word at a time,
 * stepping over flags and their values. The plain lookup does not fail; it records where it
 * stopped, and a second layer turns a stray word at the root into an error with suggestions based
 * on edit distance. Results point into the tree, which must outlive them.
 */
#include "cli/lookup.h"

#include <algorithm>

#include "base/quote.h"

namespace zandrel::cli {
namespace {

// A lone "-" is not a flag, so it is tried as a subcommand name.
bool IsFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether the flag word leaves the next word to it as its value.
bool TakesNextWord(const Command& command, std::string_view word) {
  if (word.find('=') != std::string_view::npos) return false;
  // Built anew for the command reached so far, since the same word may be a different flag, or
  // none, further down.
  FlagSet flags = command.NewFlagSet();
  const FlagValue* flag = nullptr;
  if (word.substr(0, 2) == "--") {
    flag = flags.Find(word.substr(2));
  } else {
    // Of several grouped letters, only the last is looked up.
    flag = flags.FindShorthand(word.back());
  }
  // An unknown flag takes no value, so the word after it is still tried as a subcommand.
  return flag != nullptr && flag->flag.kind != FlagKind::kBool;
}

}  // namespace

CommandLookup LookupCommand(const Command& root, const std::vector<std::string>& args) {
  CommandLookup found;
  found.command = &root;
  // Marks the matched words, so that rest keeps everything else in order, including flags, their
  // values and whatever follows the stopping point.
  std::vector<bool> command_word(args.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--" || found.command->disable_flag_parsing) break;
    if (IsFlagWord(word)) {
      // For a flag at the very end this moves i past the last word, which the loop condition
      // tolerates.
      if (TakesNextWord(*found.command, word)) ++i;
      continue;
    }
    Command* child = found.command->FindChild(word);
    if (child == nullptr) {
      found.stray_word = word;
      break;
    }
    command_word[i] = true;
    found.command = child;
    found.invoked_as = word;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (!command_word[i]) found.rest.push_back(args[i]);
  }
  return found;
}

Result<CommandLookup> FindCommand(const Command& root, const std::vector<std::string>& args) {
  CommandLookup found = LookupCommand(root, args);
  // Below the root a stray word is no error here; it stays in rest for the command.
  if (found.command != &root || !found.stray_word) return found;
  std::string message = "unknown command " + QuoteText(*found.stray_word) + " for " +
                        QuoteText(root.CommandPath());
  const std::vector<std::string> suggestions = SuggestionsFor(root, *found.stray_word);
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const std::string& name : suggestions) message += "\t" + name + "\n";
  }
  return Status::Error(message);
}

std::vector<std::string> SuggestionsFor(const Command& root, std::string_view typed) {
  const std::string typed_lower = Lowered(typed);
  std::vector<std::string> names;
  for (const auto& child : root.children()) {
    if (!child->IsAvailable()) continue;
    const std::string name_lower = Lowered(child->Name());
    // For example, "verison" is two substitutions away from "version" and is suggested. An empty
    // word is a prefix of every name and so matches each available command.
    if (CaseFoldedDistance(typed_lower, name_lower) <= 2 || name_lower.starts_with(typed_lower)) {
      names.push_back(child->Name());
    }
  }
  return names;
}

size_t CaseFoldedDistance(std::string_view a, std::string_view b) {
  const std::string x = Lowered(a);
  const std::string y = Lowered(b);
  // One row of the distance table is enough: after round i, row[j] is the distance between the
  // first i bytes of x and the first j of y.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // Still the previous round's value; it is saved before being overwritten because the next
      // column needs it as its diagonal.
      const size_t above = row[j];
      const size_t substitution = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace zandrel::cli
