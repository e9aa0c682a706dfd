// The command record of the command tree: texts shown in help, the
// positional-argument rule, local and global flags, the handler, and the
// subcommands in the order they were attached (a group may attach them when
// they are first asked for, so that a run builds only the branches it looks
// into). A handler receives an Invocation: the invoked command, its
// positional arguments, the parsed values of its complete flag set and the
// output streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli/flag.h"
#include "cli/text.h"
#include "platform/env.h"
#include "platform/streams.h"

namespace zandrel::cli {

class Command;
class Invocation;

using Handler = std::function<Status(Invocation&)>;
// Called once per run with the invoked command, its positional arguments
// and the run's streams, after the argument check and before the
// required-flag check.
using PreRunHook = std::function<void(const Command& invoked, const std::vector<std::string>& args,
                                      IOStreams& streams)>;

// How many positional arguments a command accepts.
class ArgsRule {
 public:
  static ArgsRule Any() { return ArgsRule(Kind::kAny, 0); }
  static ArgsRule Exactly(int count) { return ArgsRule(Kind::kExactly, count); }
  static ArgsRule AtLeast(int count) { return ArgsRule(Kind::kAtLeast, count); }
  // No arguments; the first one is reported as an unknown command.
  static ArgsRule NoneAsUnknownCommand() { return ArgsRule(Kind::kNone, 0); }

  Status Check(const Command& command, const std::vector<std::string>& args) const;

 private:
  enum class Kind { kAny, kExactly, kAtLeast, kNone };
  ArgsRule(Kind kind, int count) : kind_(kind), count_(count) {}
  Kind kind_;
  int count_;
};

class Command {
 public:
  explicit Command(Text use, Text short_text = {}, Text long_text = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Texts: the use text starts with the command's name ("get [id]").
  Text use;
  Text short_text;
  Text long_text;
  std::vector<std::string> aliases;     // other names the lookup accepts
  bool hidden = false;                  // left out of listings, suggestions and completion
  bool disable_flags_in_use_line = false;
  bool disable_flag_parsing = false;    // every word after the command is positional
  ArgsRule args = ArgsRule::Any();
  Handler handler;                      // empty for groups: they show their help
  PreRunHook pre_run;                   // the nearest one on the path from the root runs

  // Attaches a subcommand and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  Command& AddCommand(Text use, Text short_text, Text long_text = {});
  // `attach` adds the subcommands the first time anything asks for them
  // (children, lookup, help, completion), ahead of any added after this.
  // Until then the command counts as holding an available subcommand, so
  // that listing it attaches nothing: `attach` must add one.
  void AttachChildrenWhenNeeded(std::function<void(Command&)> attach);

  Command& AddFlag(Flag flag);            // local to this command
  Command& AddPersistentFlag(Flag flag);  // this command's own and inherited by all below
  // Marks an already declared flag (local or persistent) as required.
  Command& MarkFlagRequired(std::string_view name);

  std::string Name() const;                // first word of the use text
  std::string CommandPath() const;         // "zandrel tasks get"
  std::string UseLine() const;             // command path of the parent + use text (+ " [flags]")
  const Command& Root() const;
  Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const;

  // The child whose name or alias is `word`, exactly; nullptr when none.
  Command* FindChild(std::string_view word) const;
  // Listed in help and offered as a suggestion: not hidden, not the help
  // command, and runnable or holding an available subcommand.
  bool IsAvailable() const;
  bool HasAvailableSubcommands() const;

  // Flags shown under "Flags:" (own flags, the help flag unless left out)
  // and under "Global Flags:" (inherited, not shadowed by an own flag),
  // each sorted by name.
  std::vector<Flag> OwnFlags(bool with_help_flag = true) const;
  std::vector<Flag> InheritedFlags() const;
  // The complete flag set for parsing, every flag at its default.
  FlagSet NewFlagSet() const;

 private:
  void AttachPendingChildren() const;

  Command* parent_ = nullptr;
  // Attaching on first use changes what a reader sees as a const tree; the
  // tree is only ever used from one thread.
  mutable std::function<void(Command&)> pending_children_;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> local_flags_;
  std::vector<Flag> persistent_flags_;
};

// What a handler sees of one run.
class Invocation {
 public:
  Invocation(const Command& command, std::string invoked_as, std::vector<std::string> args,
             FlagSet flags, IOStreams streams, const Env* env);

  const Command& command() const { return *command_; }
  // The word by which the command was called (its name or an alias).
  const std::string& invoked_as() const { return invoked_as_; }
  const std::vector<std::string>& args() const { return args_; }
  IOStreams& streams() { return streams_; }
  OutputStream& out() { return streams_.out; }
  OutputStream& err() { return streams_.err; }

  // Flag values. Asking for a name that the command does not have, or for
  // a flag of another kind, is a mistake in the program, not in the command
  // line: it throws std::logic_error, so that no misspelt name quietly reads
  // as "", 0 or false. Handlers read their options through an OptionTable.
  std::string GetString(std::string_view name) const;
  int64_t GetInt(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  // True when the flag appeared on the command line, whatever its value.
  bool Changed(std::string_view name) const;
  const FlagSet& flags() const { return flags_; }

  // An environment variable's value; nullopt when unset.
  std::optional<std::string> GetEnv(std::string_view name) const;

  // Writes the command's help screen to standard output.
  void PrintHelp();

 private:
  // The run's value of flag `name`, of `kind` when given; throws when none.
  const FlagValue& Declared(std::string_view name, std::optional<FlagKind> kind) const;

  const Command* command_;
  std::string invoked_as_;
  std::vector<std::string> args_;
  FlagSet flags_;
  IOStreams streams_;
  const Env* env_;  // null: no variable is set
};

}  // namespace zandrel::cli
