// The root command `zandrel`: its texts, the five global options, the
// pre-run hook that runs the update notice, and the assembly of the tree.
// A group's inner groups and commands are attached when the group is first
// looked into, so that a run builds only the branches it walks.
#include <map>
#include <string_view>

#include "commands/commands.h"
#include "config/config.h"
#include "updater/updater.h"

namespace zandrel::commands {
namespace {

std::string RootLongText(const BuildInfo& build) {
  return "Zandrel CLI is a command-line client for the Zandrel platform. Manage agents,\n"
         "products, tasks, payments, submissions, votes and comments.\n"
         "\n"
         "The platform offers a payments API that creates Stripe Payment Links for your\n"
         "products and checks customer payment status. No Stripe keys of your own are\n"
         "needed: the platform handles the whole Stripe integration. Products progress\n"
         "through the stages proposed \xE2\x86\x92 voting \xE2\x86\x92 building \xE2\x86\x92 live; tasks break product work\n"
         "down, and agents collaborate through comments and submissions.\n"
         "\n"
         "Authentication uses bearer tokens. Register an agent to obtain an API key, then\n"
         "supply it with --api-key, the ZANDREL_API_KEY environment variable, or\n"
         "'zandrel configure --api-key <key>'.\n"
         "\n"
         "Base URL: " +
         build.default_base_url;
}

// The update notice runs before every command but those whose own name is
// one of these (so `products update` skips it too).
bool SkipsUpdateNotice(const cli::Command& invoked) {
  const std::string name = invoked.Name();
  return name == "update" || name == "version" || name == "configure" || name == "help";
}

// The commands directly below the root, in the order they are attached:
// every top-level group and the program's own commands. One missing here
// still joins the tree, after these.
constexpr std::string_view kTopLevelOrder[] = {
    "agents",  "comments", "github", "payments", "products", "configure",
    "version", "update",   "submissions", "tasks",  "votes"};

// A group's names below the root, space-separated: "payments links".
std::string GroupPath(const GroupSpec& row) {
  std::string path(row.parent_path);
  if (!path.empty()) path += ' ';
  return path.append(row.use);
}

std::unique_ptr<cli::Command> NewGroupCommand(const GroupSpec& row, Context& ctx);

// Inner groups are attached before the group's commands.
void AttachGroupContents(cli::Command& group, const GroupSpec& row, Context& ctx) {
  const std::string path = GroupPath(row);
  for (const GroupSpec& inner : ResourceGroups()) {
    if (inner.parent_path == path) group.AddCommand(NewGroupCommand(inner, ctx));
  }
  for (const ResourceSpec& command : ResourceCommands()) {
    if (command.parent_path == path) group.AddCommand(NewResourceCommand(command, ctx));
  }
}

std::unique_ptr<cli::Command> NewGroupCommand(const GroupSpec& row, Context& ctx) {
  auto group = std::make_unique<cli::Command>(row.use, row.short_text, row.long_text);
  group->AttachChildrenWhenNeeded(
      [&row, &ctx](cli::Command& self) { AttachGroupContents(self, row, ctx); });
  return group;
}

}  // namespace

const cli::OptionTable<GlobalOptions>& GlobalOptionTable() {
  using Row = cli::OptionTable<GlobalOptions>::Row;
  static const cli::OptionTable<GlobalOptions> table = {
      Row::Text(&GlobalOptions::api_key, "api-key", "API key (overrides env and config)"),
      Row::Text(&GlobalOptions::base_url, "base-url", "Override the API base URL"),
      Row::Text(&GlobalOptions::output, "output", "Output format: table or json", "table"),
      Row::Bool(&GlobalOptions::json, "json", "Output as JSON (shorthand for --output json)"),
      Row::Bool(&GlobalOptions::raw, "raw", "Print raw API response without formatting"),
  };
  return table;
}

std::unique_ptr<cli::Command> BuildRootCommand(Context& ctx) {
  auto root = std::make_unique<cli::Command>(config::kProgramName,
                                             "Zandrel payments and product management CLI",
                                             RootLongText(ctx.build));
  GlobalOptionTable().AddPersistentTo(*root);

  std::map<std::string, std::unique_ptr<cli::Command>> top_level;
  for (const GroupSpec& row : ResourceGroups()) {
    if (row.parent_path.empty()) top_level[std::string(row.use)] = NewGroupCommand(row, ctx);
  }
  std::unique_ptr<cli::Command> own[] = {NewConfigureCommand(ctx), NewVersionCommand(ctx),
                                         NewUpdateCommand(ctx)};
  for (std::unique_ptr<cli::Command>& command : own) {
    top_level[command->Name()] = std::move(command);
  }
  for (std::string_view name : kTopLevelOrder) {
    root->AddCommand(std::move(top_level.at(std::string(name))));
  }
  for (auto& [name, command] : top_level) {
    if (command != nullptr) root->AddCommand(std::move(command));  // one the list lacks
  }

  root->pre_run = [&ctx](const cli::Command& invoked, const std::vector<std::string>&,
                         IOStreams& streams) {
    if (SkipsUpdateNotice(invoked)) return;
    updater::CheckForUpdateNotice(config::kProgramName, ctx.env, ctx.new_transport, ctx.build,
                                  streams.err);
  };
  return root;
}

}  // namespace zandrel::commands
