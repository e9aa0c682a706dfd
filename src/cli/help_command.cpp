#include <memory>

#include "base/quote.h"
#include "cli/framework_commands.h"
#include "cli/help.h"
#include "cli/lookup.h"

namespace zandrel::cli {
namespace {

// `help [command path]`: the addressed command's help screen. Words after
// a command that has no such subcommand are ignored; a first word that
// names nothing at the root gives the unknown-topic message and the root's
// usage block, still with exit status 0.
Status RunHelp(Invocation& invocation) {
  const Command& root = invocation.command().Root();
  const CommandLookup found = LookupCommand(root, invocation.args());
  if (found.command == &root && found.stray_word) {
    invocation.err().Write("Unknown help topic " + QuoteBackquotedList(invocation.args()) + "\n");
    invocation.err().Write(UsageBlock(root, /*with_help_flag=*/false));
    return Status::OK();
  }
  invocation.out().Write(HelpScreen(*found.command));
  return Status::OK();
}

}  // namespace

void AddHelpCommand(Command& root) {
  if (root.FindChild("help") != nullptr) return;
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.Name() +
          " help [path to command] for full details.");
  help->handler = RunHelp;
  root.AddCommand(std::move(help));
}

}  // namespace zandrel::cli
