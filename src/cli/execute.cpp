#include "cli/execute.h"

#include <algorithm>
#include <utility>

#include "cli/framework_commands.h"
#include "cli/help.h"
#include "cli/lookup.h"
#include "output/terminal_escape.h"

namespace zandrel::cli {
namespace {

// A refusal shows the answer first, as its own error line followed by the
// text that came with it; that text is someone else's, so a terminal sees
// its control characters escaped.
int Fail(IOStreams& streams, const Status& error) {
  if (error.IsRefused()) {
    streams.err.Write("Error: " + error.answer() + "\n");
    if (const std::string& body = error.answer_body(); !body.empty()) {
      streams.err.Write(streams.err.IsTerminal() ? output::EscapeControlsForTerminal(body) : body);
      streams.err.Write("\n");
    }
  }
  streams.err.Write("Error: " + error.message() + "\n");
  return 1;
}

int FailWithUsageHint(IOStreams& streams, const Command& root, const Status& error) {
  Fail(streams, error);
  streams.err.Write("Run '" + root.CommandPath() + " --help' for usage.\n");
  return 1;
}

void AddFrameworkCommands(Command& root, const std::vector<std::string>& args,
                          const ExecuteOptions& options) {
  AddHelpCommand(root);
  AddCompletionCommand(root, options.completion_setting);
  AddCompletionRequestCommand(root, args);
}

Result<std::vector<std::string>> ParseFlags(const Command& command, FlagSet& flags,
                                            const std::vector<std::string>& words) {
  if (command.disable_flag_parsing) return words;
  return flags.Parse(words);
}

bool HelpRequested(const FlagSet& flags) {
  const FlagValue* help = flags.Find("help");
  return help != nullptr && help->flag.kind == FlagKind::kBool && help->on;
}

void RunPreRunHook(const Command& command, const std::vector<std::string>& args,
                   IOStreams& streams) {
  for (const Command* at = &command; at != nullptr; at = at->parent()) {
    if (at->pre_run) {
      at->pre_run(command, args, streams);
      return;
    }
  }
}

Status CheckRequiredFlags(const FlagSet& flags) {
  std::vector<std::string> missing;
  for (const FlagValue& value : flags.values()) {
    if (value.flag.required && !value.changed) missing.push_back(std::string(value.flag.name));
  }
  if (missing.empty()) return Status::OK();
  std::sort(missing.begin(), missing.end());
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  return Status::Error("required flag(s) " + names + " not set");
}

}  // namespace

int Execute(Command& root, const std::vector<std::string>& args, IOStreams& streams,
            const ExecuteOptions& options) {
  // The order is fixed because each step decides what the next may assume.
  // The application's refusal ends the run before anything else happens. The
  // framework commands join first so that "help" and "completion" are found
  // like any other command. Help (asked for, or a group without a handler)
  // wins over every check that follows, so "--help" works even with missing
  // arguments or flags. The pre-run hook sees only a command line whose
  // arguments are acceptable, yet runs before the required-flag check, so
  // the update notice appears even when that check then fails; the handler
  // runs last, when nothing can refuse the invocation any more.
  if (options.refuse_run && options.refuse_run(streams)) return 1;

  AddFrameworkCommands(root, args, options);

  Result<CommandLookup> found = FindCommand(root, args);
  if (!found.ok()) return FailWithUsageHint(streams, root, found.status());
  const Command& command = *found->command;

  FlagSet flags = command.NewFlagSet();
  Result<std::vector<std::string>> positional = ParseFlags(command, flags, found->rest);
  if (!positional.ok()) return Fail(streams, positional.status());

  if (HelpRequested(flags) || !command.handler) {
    streams.out.Write(HelpScreen(command));
    return 0;
  }

  if (Status status = command.args.Check(command, *positional); !status.ok()) {
    return Fail(streams, status);
  }

  RunPreRunHook(command, *positional, streams);

  if (Status status = CheckRequiredFlags(flags); !status.ok()) return Fail(streams, status);

  Invocation invocation(command, found->invoked_as, std::move(positional).value(), std::move(flags),
                        streams, options.env);
  if (Status status = command.handler(invocation); !status.ok()) return Fail(streams, status);
  return 0;
}

}  // namespace zandrel::cli
