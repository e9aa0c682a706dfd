// Answers for the completion scripts: given the words typed after the
// program name (the last one being the word under the cursor, possibly
// empty), the candidates for that word and a directive telling the script
// how to treat them. The request command prints one candidate per line
// ("name<TAB>description"), then ":<directive>".
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace zandrel::cli {

// Directive bits, shared with the generated scripts.
enum CompletionDirective : int {
  kCompleteDefault = 0,
  kCompleteError = 1,         // something went wrong: offer nothing
  kCompleteNoSpace = 2,       // do not add a space after the chosen candidate
  kCompleteNoFileNames = 4,   // do not fall back to file names when nothing is offered
};

struct CompletionCandidate {
  std::string value;
  std::string description;  // a command's Short text or a flag's usage text

  bool operator==(const CompletionCandidate&) const = default;
};

struct CompletionAnswer {
  std::vector<CompletionCandidate> candidates;
  int directive = kCompleteDefault;
};

// Subcommand names (when the word is not a flag and no positional argument
// was typed yet), flag names not given yet (when the word starts with "-"),
// nothing for flag values and positional arguments. `words` must not be empty.
CompletionAnswer Complete(const Command& root, const std::vector<std::string>& words);

// The directive's meaning for the diagnostic line, e.g. "NoFileNames".
std::string DescribeDirective(int directive);

// Name of the variable that switches descriptions off: the program name in
// capitals followed by _COMPLETION_DESCRIPTIONS.
std::string DescriptionsVariable(const Command& root);

// The request command's handler.
Status RunCompletionRequest(Invocation& invocation);

}  // namespace zandrel::cli
