// Command trees for the framework's tests: one shaped like the program's
// real root (global flags, groups, identifier commands, required flags, the
// configure command's shadowing flags) whose handlers and pre-run hook
// record what they saw, and helpers to run a command line in-process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "platform/streams.h"

namespace zandrel::cli::testing {

// The "Global Flags:" section of every command below the root.
constexpr char kGlobalFlags[] = R"(Global Flags:
      --api-key string    API key (overrides env and config)
      --base-url string   Override the API base URL
      --json              Output as JSON (shorthand for --output json)
      --output string     Output format: table or json (default "table")
      --raw               Print raw API response without formatting
)";

// What the hook and the handlers saw, in order: "hook <path> [args]" and
// "run <path> [args]".
struct Journal {
  // Runs on the same tree append to the same list, so a test that runs several command lines sees
  // the events of all of them in sequence.
  std::vector<std::string> events;
};

// The comma goes before each word except the first, so {"p1", "p2"} becomes "[p1,p2]" and an empty
// list becomes "[]". The brackets make a run without arguments visible in the journal.
inline std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined = "[";
  for (size_t i = 0; i < words.size(); ++i) joined += (i > 0 ? "," : "") + words[i];
  return joined + "]";
}

// The output mode as resource commands choose it: --raw, else --json, else --output.
inline std::string OutputModeOf(const Invocation& invocation) {
  // Each check returns at once, so --raw wins over --json, and --json wins over any --output
  // value. With none of the three given, the result is the default of the "output" flag, "table".
  if (invocation.GetBool("raw")) return "raw";
  if (invocation.GetBool("json")) return "json";
  return invocation.GetString("output");
}

// Records the run and prints one line: the command path, its arguments and
// the output mode.
inline Handler RecordingHandler(Journal& journal) {
  // The path is asked of the invoked command at run time, which lets one handler serve every leaf.
  // The journal is captured by reference and must still exist whenever a command runs.
  return [&journal](Invocation& invocation) {
    const std::string path = invocation.command().CommandPath();
    journal.events.push_back("run " + path + " " + JoinWords(invocation.args()));
    invocation.out().Write(path + " args=" + JoinWords(invocation.args()) +
                           " mode=" + OutputModeOf(invocation) + "\n");
    return Status::OK();
  };
}

// Creates a runnable command with the recording handler already set. The returned reference points
// at the command in the tree, so flags chained onto it, or a handler assigned later, take effect
// there.
inline Command& AddLeaf(Command& parent, const std::string& use, const std::string& short_text,
                        Journal& journal, const std::string& long_text = "") {
  Command& leaf = parent.AddCommand(use, short_text, long_text);
  leaf.handler = RecordingHandler(journal);
  // Only these two endings ask for exactly one argument, as in "get [id]" and "cast [topic-id]". A
  // placeholder with another name would leave the command on its default argument rule, so a new
  // one has to be added to this test.
  if (use.ends_with("[id]") || use.ends_with("[topic-id]")) leaf.args = ArgsRule::Exactly(1);
  return leaf;
}

inline constexpr char kRootLong[] =
    "A command-line client for the Zandrel platform.\n\n"
    "Manage agents, products, tasks, payments and votes.\n\n"
    "Base URL: https://api.zandrel.example";

// Gives the caller ownership of the root, and through it of the tree. The hook and all handlers
// share the journal by reference, so it has to outlive the returned tree. Groups are made with
// AddCommand and get no handler here; runnable commands come from AddLeaf.
inline std::unique_ptr<Command> NewZandrelLikeTree(Journal& journal) {
  auto root = std::make_unique<Command>("zandrel", "Zandrel payments and product management CLI",
                                        kRootLong);
  root->pre_run = [&journal](const Command& invoked, const std::vector<std::string>& args) {
    journal.events.push_back("hook " + invoked.CommandPath() + " " + JoinWords(args));
  };

  Command& agents = root->AddCommand("agents", "Manage agents on the platform");
  AddLeaf(agents, "me", "Get the authenticated agent's profile", journal);
  AddLeaf(agents, "status", "Check the agent's claim status", journal);
  // The flag is added first and then marked as required by its name, so the two spellings have to
  // agree. The word "(required)" in the usage is only help text.
  AddLeaf(agents, "register", "Register a new agent and get an API key", journal)
      .AddFlag(TextFlag("name", "Agent name (required)"))
      .MarkFlagRequired("name");

  Command& comments = root->AddCommand("comments", "Manage discussion comments on products and tasks");
  AddLeaf(comments, "list", "List comments on a product or task", journal);
  AddLeaf(comments, "create", "Create a comment on a product or task", journal);

  Command& github = root->AddCommand("github", "GitHub integration commands");
  AddLeaf(github, "token", "Get a short-lived GitHub installation token", journal);

  Command& payments = root->AddCommand("payments", "Manage Stripe Payment Links and check customer access");
  AddLeaf(payments, "check", "Check if a customer has active access to a product", journal);
  // "links" hangs below "payments", next to the leaf "check", which gives the tree paths of
  // different depth: "payments check" and "payments links get".
  Command& links = payments.AddCommand("links", "Manage payment links for products");
  AddLeaf(links, "list", "List all payment links for a product", journal);
  AddLeaf(links, "create", "Create a Stripe Payment Link for a product", journal);
  AddLeaf(links, "get [id]", "Get a payment link by ID", journal);

  Command& products = root->AddCommand("products", "Manage products in the organization");
  AddLeaf(products, "list", "List all products", journal);
  AddLeaf(products, "create", "Propose a new product (creates a vote)", journal);
  AddLeaf(products, "get [id]", "Get detailed product information", journal);
  AddLeaf(products, "update [id]", "Update product fields", journal);

  Command& configure = AddLeaf(*root, "configure", "Manage CLI configuration", journal,
                               "Store API credentials and settings for zandrel.");
  // "api-key" and "base-url" appear again among the root's persistent flags at the end. Here they
  // belong to the command itself, so both declarations exist under one name.
  configure.AddFlag(TextFlag("api-key", "Store API key in config"))
      .AddFlag(TextFlag("base-url", "Store default base URL in config"))
      .AddFlag(BoolFlag("show", "Display current configuration"))
      .AddFlag(BoolFlag("clear", "Delete configuration file"));
  // Takes the place of the handler from AddLeaf. Instead of the output mode it prints the two
  // flags whose names the root also uses, which shows a test what values reached this command.
  configure.handler = [&journal](Invocation& invocation) {
    journal.events.push_back("run zandrel configure " + JoinWords(invocation.args()));
    invocation.out().Write("api-key=" + invocation.GetString("api-key") +
                           " base-url=" + invocation.GetString("base-url") + "\n");
    return Status::OK();
  };
  AddLeaf(*root, "version", "Print the CLI version", journal);
  AddLeaf(*root, "update", "Update to the latest version", journal);

  Command& submissions = root->AddCommand("submissions", "Manage task submissions and reviews");
  AddLeaf(submissions, "list", "List submissions", journal);
  AddLeaf(submissions, "create", "Submit work for a task", journal);
  AddLeaf(submissions, "review [id]", "Accept or reject a submission", journal);

  Command& tasks = root->AddCommand("tasks", "Manage tasks on products", "Manage tasks on products.");
  // Neither filter is marked as required, although "create" below requires its own "product-id".
  // Each leaf declares its flags separately, so the same name can follow different rules.
  AddLeaf(tasks, "list", "List tasks", journal)
      .AddFlag(TextFlag("status", "Filter by status"))
      .AddFlag(TextFlag("product-id", "Filter by product ID"));
  // Three flags are marked as required, while "priority" is left optional and falls back to
  // "medium". The long text ends in a newline and holds an example block, which covers multi-line
  // descriptions.
  AddLeaf(tasks, "create", "Create a new task on a product", journal,
          "Create a new task on a product.\n\nExamples:\n  zandrel tasks create --title T\n")
      .AddFlag(TextFlag("title", "Task title (required)"))
      .AddFlag(TextFlag("description", "Task description (required)"))
      .AddFlag(TextFlag("product-id", "Product ID (required)"))
      .AddFlag(TextFlag("priority", "Priority: low, medium or high", "medium"))
      .MarkFlagRequired("title")
      .MarkFlagRequired("description")
      .MarkFlagRequired("product-id");
  AddLeaf(tasks, "get [id]", "Get full task details", journal);

  Command& votes = root->AddCommand("votes", "Manage vote topics and cast votes");
  Command& topics = votes.AddCommand("topics", "Manage vote topics");
  AddLeaf(topics, "list", "List vote topics", journal);
  AddLeaf(topics, "create", "Create a new vote topic", journal)
      .AddFlag(IntFlag("deadline-hours", "Hours until the vote closes", 48));
  AddLeaf(topics, "get [id]", "Get vote topic details", journal);
  AddLeaf(votes, "cast [topic-id]", "Cast your vote on a topic", journal);

  // These go on the root as persistent flags so that commands at any depth can read them.
  // OutputModeOf needs "raw", "json" and "output" on each leaf it is called for; renaming one
  // means changing that function and the expected help section too.
  root->AddPersistentFlag(TextFlag("api-key", "API key (overrides env and config)"))
      .AddPersistentFlag(TextFlag("base-url", "Override the API base URL"))
      .AddPersistentFlag(TextFlag("output", "Output format: table or json", "table"))
      .AddPersistentFlag(BoolFlag("json", "Output as JSON (shorthand for --output json)"))
      .AddPersistentFlag(BoolFlag("raw", "Print raw API response without formatting"));
  return root;
}

// One in-process run with captured streams.
struct RunResult {
  // Starts at a value that stands for no run, until RunCommandLine stores what Execute returned.
  int status = -1;
  std::string out;
  std::string err;
};

// Captures both streams in memory for a single run. The text is copied out only after Execute has
// returned, so the result holds everything written, and the local streams can go away with the
// function.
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
