#include "cli/completion_request.h"

#include <algorithm>
#include <set>

#include "cli/framework_commands.h"

namespace zandrel::cli {
namespace {

// A lone "-" is not a flag word and counts as positional.
bool IsFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Where the words before the cursor leave the command line.
struct TypedLine {
  const Command* command = nullptr;
  std::set<std::string, std::less<>> given_flags;
  std::vector<std::string> positional;
  bool awaiting_flag_value = false;  // the last word was a value flag without "="
  bool flags_ended = false;          // "--" was typed
};

// Records a flag word and whether the next word is its value.
void NoteFlagWord(TypedLine& line, std::string_view word) {
  FlagSet flags = line.command->NewFlagSet();
  const size_t equals = word.find('=');
  if (word.starts_with("--")) {
    const FlagValue* flag = flags.Find(word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2));
    if (flag == nullptr) return;
    line.given_flags.insert(std::string(flag->flag.name));
    line.awaiting_flag_value = equals == std::string_view::npos && flag->flag.kind != FlagKind::kBool;
    return;
  }
  const std::string_view letters = word.substr(1, equals == std::string_view::npos ? word.npos : equals - 1);
  for (size_t i = 0; i < letters.size(); ++i) {
    const FlagValue* flag = flags.FindShorthand(letters[i]);
    if (flag == nullptr) return;
    line.given_flags.insert(std::string(flag->flag.name));
    const bool last = i + 1 == letters.size();
    line.awaiting_flag_value = last && equals == std::string_view::npos && flag->flag.kind != FlagKind::kBool;
  }
}

TypedLine ReadTypedWords(const Command& root, const std::vector<std::string>& words) {
  TypedLine line;
  line.command = &root;
  for (const std::string& word : words) {
    // Comes before the other tests so that a value such as "--" or "-x" is consumed as a value and
    // not read as a flag.
    if (line.awaiting_flag_value) {
      line.awaiting_flag_value = false;
    } else if (line.flags_ended) {
      line.positional.push_back(word);
    } else if (word == "--") {
      line.flags_ended = true;
    } else if (IsFlagWord(word)) {
      // Once a positional word has been seen, later words are no longer looked up as subcommands.
      NoteFlagWord(line, word);
    } else if (const Command* child = line.positional.empty() ? line.command->FindChild(word) : nullptr) {
      line.command = child;
    } else {
      line.positional.push_back(word);
    }
  }
  return line;
}

std::string FirstLine(std::string_view text) {
  std::string line(text.substr(0, text.find('\n')));
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

std::vector<CompletionCandidate> SubcommandCandidates(const Command& command, std::string_view prefix) {
  std::vector<const Command*> matching;
  for (const auto& child : command.children()) {
    // IsAvailable leaves out the help command, so it is let in separately here unless hidden.
    const bool offered = child->IsAvailable() || (child->Name() == "help" && !child->hidden);
    // Only names are matched against the prefix; aliases are accepted when typed but not offered.
    if (offered && child->Name().starts_with(prefix)) matching.push_back(child.get());
  }
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  std::vector<CompletionCandidate> candidates;
  for (const Command* child : matching) candidates.push_back({child->Name(), FirstLine(child->short_text)});
  return candidates;
}

std::vector<CompletionCandidate> FlagCandidates(const TypedLine& line, std::string_view prefix) {
  std::vector<Flag> flags = line.command->OwnFlags();
  const std::vector<Flag> inherited = line.command->InheritedFlags();
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag& a, const Flag& b) { return a.name.view() < b.name.view(); });
  std::vector<CompletionCandidate> candidates;
  for (const Flag& flag : flags) {
    const std::string written = "--" + std::string(flag.name);
    if (line.given_flags.count(flag.name.view()) == 0 && written.starts_with(prefix)) {
      candidates.push_back({written, FirstLine(flag.usage)});
    }
  }
  return candidates;
}

// `help` completes command paths: its positional words walk down from the root.
const Command* HelpTopicParent(const Command& root, const std::vector<std::string>& path) {
  // An empty path yields the root itself, so a bare `help` offers the top-level commands.
  const Command* command = &root;
  for (const std::string& word : path) {
    command = command->FindChild(word);
    if (command == nullptr) return nullptr;
  }
  return command;
}

bool IsHelpCommand(const Command& command) {
  // Only a direct child of the root qualifies; a "help" deeper in the tree completes like any
  // other command.
  return command.parent() != nullptr && command.parent()->parent() == nullptr && command.Name() == "help";
}

}  // namespace

CompletionAnswer Complete(const Command& root, const std::vector<std::string>& words) {
  CompletionAnswer answer;
  answer.directive = kCompleteNoFileNames;
  // Needs at least one word. The last is the one being completed and may be empty, which matches
  // every candidate.
  const std::string& current = words.back();
  const TypedLine line = ReadTypedWords(root, std::vector<std::string>(words.begin(), words.end() - 1));
  // Tested before the "-" check, because the current word is then a flag's value even if it starts
  // with "-".
  if (line.awaiting_flag_value) return answer;
  if (!line.flags_ended && current.starts_with("-")) {
    // After "=" the user is typing a value, for which there are no candidates.
    if (current.find('=') == std::string::npos) answer.candidates = FlagCandidates(line, current);
    return answer;
  }
  if (IsHelpCommand(*line.command)) {
    // For "help tasks" plus an empty last word, the path is "tasks" and its subcommands are
    // offered. An unknown word in the path leaves the list empty.
    if (const Command* parent = HelpTopicParent(root, line.positional)) {
      answer.candidates = SubcommandCandidates(*parent, current);
    }
    return answer;
  }
  if (!line.flags_ended && line.positional.empty()) {
    answer.candidates = SubcommandCandidates(*line.command, current);
  }
  return answer;
}

std::string DescribeDirective(int directive) {
  if (directive == kCompleteDefault) return "Default";
  std::string meaning;
  // Adds the name of each set bit, so NoSpace and NoFileNames together read "NoSpace,
  // NoFileNames".
  const auto add = [&](int bit, const char* name) {
    if ((directive & bit) == 0) return;
    if (!meaning.empty()) meaning += ", ";
    meaning += name;
  };
  add(kCompleteError, "Error");
  add(kCompleteNoSpace, "NoSpace");
  add(kCompleteNoFileNames, "NoFileNames");
  return meaning;
}

// A root named "my-app" gives "MY_APP_COMPLETION_DESCRIPTIONS"; bytes other than ASCII letters and
// digits become "_".
std::string DescriptionsVariable(const Command& root) {
  std::string name;
  for (char c : root.Name()) {
    if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else {
      name += '_';
    }
  }
  return name + "_COMPLETION_DESCRIPTIONS";
}

Status RunCompletionRequest(Invocation& invocation) {
  const Command& root = invocation.command().Root();
  bool descriptions = invocation.invoked_as() != kCompletionRequestNoDescName;
  if (const std::optional<std::string> setting = invocation.GetEnv(DescriptionsVariable(root))) {
    // The variable can only switch descriptions off; it does not bring them back for the name that
    // omits them.
    if (IsOffWord(*setting)) descriptions = false;
  }
  const CompletionAnswer answer = Complete(root, invocation.args());
  std::string text;
  for (const CompletionCandidate& candidate : answer.candidates) {
    text += candidate.value;
    if (descriptions && !candidate.description.empty()) text += "\t" + candidate.description;
    text += "\n";
  }
  text.append(":").append(std::to_string(answer.directive)).append("\n");
  invocation.out().Write(text);
  // Goes to standard error so that standard output holds nothing but candidates and the directive
  // line.
  invocation.err().Write("Completion ended with directive: " + DescribeDirective(answer.directive) + "\n");
  return Status::OK();
}

}  // namespace zandrel::cli
