#include <memory>
#include <string>

#include "cli/completion_request.h"
#include "cli/completion_scripts.h"
#include "cli/framework_commands.h"
#include "cli/options.h"

namespace zandrel::cli {
namespace {

struct ShellEntry {
  Shell shell;
  const char* name;
  // How to load the script; {{PROG}} stands for the program name.
  const char* guide;
};

// Each row becomes one subcommand, in this order. The guides keep {{PROG}} until NewShellCommand
// fills in the program name, because that name comes from the root command.
constexpr ShellEntry kShells[] = {
    {Shell::kBash, "bash",
     R"(Write the bash completion script for {{PROG}} to standard output.

The script relies on the bash-completion package; install it with your
system's package manager if it is missing.

Load the completions into the running shell:

  source <({{PROG}} completion bash)

Install them once for every new shell, on Linux:

  {{PROG}} completion bash > /etc/bash_completion.d/{{PROG}}

or on macOS:

  {{PROG}} completion bash > $(brew --prefix)/etc/bash_completion.d/{{PROG}}

A shell started after the installation picks the script up. With
--no-descriptions the script offers the candidates without descriptions.
)"},
    {Shell::kZsh, "zsh",
     R"(Write the zsh completion script for {{PROG}} to standard output.

Completion has to be switched on in zsh. If it is not yet, switch it on
once with:

  echo "autoload -U compinit; compinit" >> ~/.zshrc

Load the completions into the running shell:

  source <({{PROG}} completion zsh)

Install them once for every new shell, on Linux:

  {{PROG}} completion zsh > "${fpath[1]}/_{{PROG}}"

or on macOS:

  {{PROG}} completion zsh > $(brew --prefix)/share/zsh/site-functions/_{{PROG}}

A shell started after the installation picks the script up. With
--no-descriptions the script offers the candidates without descriptions.
)"},
    {Shell::kFish, "fish",
     R"(Write the fish completion script for {{PROG}} to standard output.

Load the completions into the running shell:

  {{PROG}} completion fish | source

Install them once for every new shell:

  {{PROG}} completion fish > ~/.config/fish/completions/{{PROG}}.fish

A shell started after the installation picks the script up. With
--no-descriptions the script offers the candidates without descriptions.
)"},
    {Shell::kPowerShell, "powershell",
     R"(Write the PowerShell completion script for {{PROG}} to standard output.

Load the completions into the running shell:

  {{PROG}} completion powershell | Out-String | Invoke-Expression

To have them in every new shell, add the output of the command above to
your PowerShell profile. With --no-descriptions the script offers the
candidates without descriptions.
)"},
};

struct ShellOptions {
  bool no_descriptions = false;
};

// Built on the first call and then shared by all shells. AddTo and Read use the same row, so the
// declared flag and the one read cannot differ in name or kind.
const OptionTable<ShellOptions>& ShellOptionTable() {
  static const OptionTable<ShellOptions> table = {OptionTable<ShellOptions>::Row::Bool(
      &ShellOptions::no_descriptions, "no-descriptions", "disable completion descriptions")};
  return table;
}

std::string WithProgramName(std::string text, const std::string& program) {
  constexpr std::string_view kPlaceholder = "{{PROG}}";
  // The search goes on behind the inserted name, so the name itself is never expanded. With "app",
  // the placeholder at 0 is replaced and the next search starts at 3.
  for (size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + program.size())) {
    text.replace(at, kPlaceholder.size(), program);
  }
  return text;
}

std::unique_ptr<Command> NewShellCommand(const ShellEntry& entry, const std::string& program,
                                         const std::optional<RequestSetting>& setting) {
  auto command = std::make_unique<Command>(entry.name,
                                           std::string("Generate the autocompletion script for ") + entry.name,
                                           WithProgramName(entry.guide, program));
  // With no arguments allowed, "completion bash x" reports "x" as an unknown command instead of
  // ignoring it.
  command->args = ArgsRule::NoneAsUnknownCommand();
  // Only the bash usage line goes without the trailing "[flags]"; its flag is still declared and
  // parsed.
  command->disable_flags_in_use_line = entry.shell == Shell::kBash;
  ShellOptionTable().AddTo(*command);
  const Shell shell = entry.shell;
  // The handler is stored in the command and runs after this function has returned, so it captures
  // copies of the shell and the setting, not the reference parameters.
  command->handler = [shell, setting](Invocation& invocation) {
    const std::string program_name = invocation.command().Root().Name();
    const ShellOptions options = ShellOptionTable().Read(invocation);
    // The option is phrased negatively, hence the inversion: without the flag, descriptions are
    // on.
    invocation.out().Write(CompletionScript(shell, program_name, !options.no_descriptions, setting));
    return Status::OK();
  };
  return command;
}

bool AddressesRequestCommand(const std::vector<std::string>& args) {
  // Only the first argument counts; a flag written before the request name makes this false.
  return !args.empty() && (args[0] == kCompletionRequestName || args[0] == kCompletionRequestNoDescName);
}

}  // namespace

void AddCompletionCommand(Command& root, const std::optional<RequestSetting>& setting) {
  if (root.FindChild("completion") != nullptr) return;
  const std::string program = root.Name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + program +
          " for the specified shell.\nSee each sub-command's help for details on how to use the "
          "generated script.\n");
  // Most runs never look into `completion`: its scripts' commands are made
  // only when one does.
  completion->AttachChildrenWhenNeeded([program, setting](Command& self) {
    for (const ShellEntry& entry : kShells) self.AddCommand(NewShellCommand(entry, program, setting));
  });
  root.AddCommand(std::move(completion));
}

void AddCompletionRequestCommand(Command& root, const std::vector<std::string>& args) {
  // In an ordinary run the request command is never part of the tree. The lookup also prevents a
  // second copy.
  if (!AddressesRequestCommand(args) || root.FindChild(kCompletionRequestName) != nullptr) return;
  auto request = std::make_unique<Command>(std::string(kCompletionRequestName) + " [command-line]",
                                           "Request shell completion choices for the specified command-line");
  // Both names lead to the same handler, which tells them apart by the word used for the call and
  // leaves out descriptions for this one.
  request->aliases.push_back(std::string(kCompletionRequestNoDescName));
  request->hidden = true;
  // The words belong to the command line being completed. Parsing would take its flags for flags
  // of this command, so they all have to arrive as plain arguments.
  request->disable_flag_parsing = true;
  // Complete reads the last word without checking for an empty list, so at least one is required
  // here.
  request->args = ArgsRule::AtLeast(1);
  request->handler = RunCompletionRequest;
  root.AddCommand(std::move(request));
}

}  // namespace zandrel::cli
