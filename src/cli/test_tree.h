// A small command tree for the framework's own tests, unrelated to the
// program's real commands (those are pinned by their golden help screens):
// global flags, groups nested two deep, commands taking one identifier,
// required flags, a whole-number flag and a command whose own flags shadow
// global ones. Handlers and the pre-run hook record what they saw.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "platform/streams.h"
#include "testing/run_result.h"

namespace zandrel::cli::testing {

using zandrel::testing::RunResult;

// The "Global Flags:" section of every command below the root.
constexpr char kGlobalFlags[] = R"(Global Flags:
      --format string   Output format (default "plain")
      --json            Shorthand for --format json
      --raw             Unformatted output
      --server string   Server address
      --token string    Access token
)";

inline constexpr char kRootLong[] =
    "A small program for the framework's tests.\n\n"
    "It has groups, leaves and global flags.";

// What the hook and the handlers saw, in order: "hook <path> [args]" and
// "run <path> [args]".
struct Journal {
  // Entries add up over several runs on one tree; nothing here clears them.
  std::vector<std::string> events;
};

// Joins without spaces or quoting: no words give "[]", and "a" and "b" give "[a,b]". A single word
// "a,b" gives the same text, so tests should avoid commas in arguments they want to tell apart.
inline std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined = "[";
  for (size_t i = 0; i < words.size(); ++i) joined += (i > 0 ? "," : "") + words[i];
  return joined + "]";
}

// --raw, else --json, else --format.
inline std::string ModeOf(const Invocation& invocation) {
  // The order of the checks is the precedence: with both --raw and --json set the answer is "raw",
  // and --format is consulted only when neither is set, which yields "plain" if it was not given.
  if (invocation.GetBool("raw")) return "raw";
  if (invocation.GetBool("json")) return "json";
  return invocation.GetString("format");
}

// Records the run and prints one line: the command path, its arguments and
// the mode.
inline Handler RecordingHandler(Journal& journal) {
  // The lambda keeps a reference to the journal, so the journal must outlive every command that
  // holds this handler.
  return [&journal](Invocation& invocation) {
    const std::string path = invocation.command().CommandPath();
    journal.events.push_back("run " + path + " " + JoinWords(invocation.args()));
    invocation.out().Write(path + " args=" + JoinWords(invocation.args()) +
                           " mode=" + ModeOf(invocation) + "\n");
    return Status::OK();
  };
}

// Returns the command inside the tree, not a copy, so callers can chain flags onto it or replace
// its handler afterwards.
inline Command& AddLeaf(Command& parent, const std::string& use, const std::string& short_text,
                        Journal& journal, const std::string& long_text = "") {
  Command& leaf = parent.AddCommand(use, short_text, long_text);
  leaf.handler = RecordingHandler(journal);
  // A use text that ends in a bracketed placeholder, such as "get [id]", gets the one-argument
  // rule. A plain "list" keeps whatever rule a new Command starts with.
  if (use.ends_with("]")) leaf.args = ArgsRule::Exactly(1);
  return leaf;
}

// Builds the whole tree around one journal, which the hook and the handlers share by reference.
// The caller owns the returned root and must keep the journal alive for as long as commands are
// run on it.
inline std::unique_ptr<Command> NewTestTree(Journal& journal) {
  auto root = std::make_unique<Command>("app", "A small program", kRootLong);
  root->pre_run = [&journal](const Command& invoked, const std::vector<std::string>& args,
                             IOStreams&) {
    journal.events.push_back("hook " + invoked.CommandPath() + " " + JoinWords(args));
  };

  Command& files = root->AddCommand("files", "Work with files", "Work with files.");
  AddLeaf(files, "list", "List files", journal)
      .AddFlag(TextFlag("status", "Filter by status"))
      .AddFlag(TextFlag("owner-id", "Filter by owner"));
  AddLeaf(files, "create", "Create a file", journal,
          "Create a file.\n\nExamples:\n  app files create --title T\n")
      .AddFlag(TextFlag("title", "File title (required)"))
      .AddFlag(TextFlag("body", "File body (required)"))
      .AddFlag(TextFlag("owner-id", "Owner ID (required)"))
      .AddFlag(TextFlag("mode", "Mode: fast or safe", "fast"))
      .MarkFlagRequired("title")
      .MarkFlagRequired("body")
      .MarkFlagRequired("owner-id");
  AddLeaf(files, "get [id]", "Show one file", journal);

  Command& config = AddLeaf(*root, "config", "Manage settings", journal, "Store settings for app.");
  // "token" and "server" are also declared on the root further down. Declaring them here as the
  // command's own flags is what sets up the shadowing.
  config.AddFlag(TextFlag("token", "Store the token"))
      .AddFlag(TextFlag("server", "Store the server"))
      .AddFlag(BoolFlag("show", "Show the settings"))
      .AddFlag(BoolFlag("clear", "Delete the settings"));
  // Replaces the recording handler that AddLeaf installed. It prints the two shadowed values, so a
  // test can see from the output what the command read for them.
  config.handler = [&journal](Invocation& invocation) {
    journal.events.push_back("run app config " + JoinWords(invocation.args()));
    invocation.out().Write("token=" + invocation.GetString("token") +
                           " server=" + invocation.GetString("server") + "\n");
    return Status::OK();
  };
  AddLeaf(*root, "copy", "Copy a file", journal);

  Command& polls = root->AddCommand("polls", "Run polls");
  Command& questions = polls.AddCommand("questions", "Manage questions");
  AddLeaf(questions, "create", "Ask a question", journal)
      .AddFlag(IntFlag("hours", "Hours until the poll closes", 48));
  AddLeaf(questions, "get [id]", "Show one question", journal);
  AddLeaf(polls, "answer [question-id]", "Answer a question", journal);

  Command& users = root->AddCommand("users", "Manage users");
  AddLeaf(users, "signup", "Sign a user up", journal)
      .AddFlag(TextFlag("name", "User name (required)"))
      .MarkFlagRequired("name");

  AddLeaf(*root, "upgrade", "Upgrade to the latest release", journal);
  AddLeaf(*root, "version", "Print the version", journal);

  // The recording handlers depend on these flags: ModeOf reads "raw", "json" and "format" on
  // whichever leaf was invoked, and the leaves do not declare them themselves.
  root->AddPersistentFlag(TextFlag("token", "Access token"))
      .AddPersistentFlag(TextFlag("server", "Server address"))
      .AddPersistentFlag(TextFlag("format", "Output format", "plain"))
      .AddPersistentFlag(BoolFlag("json", "Shorthand for --format json"))
      .AddPersistentFlag(BoolFlag("raw", "Unformatted output"));
  return root;
}

// Runs one command line with output captured in memory. The tree is passed by reference and can be
// run again, while the streams are new each time, so a result holds the output of its own run
// only.
inline RunResult RunCommandLine(Command& root, const std::vector<std::string>& args,
                                const ExecuteOptions& options = {}) {
  StringOutputStream out;
  StringOutputStream err;
  IOStreams streams{out, err};
  RunResult result;
  result.status = Execute(root, args, streams, options);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace zandrel::cli::testing
