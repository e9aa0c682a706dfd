// The program's command tree: the root `zandrel` with its global options and
// pre-run hook (the update notice), the resource groups, configure, version
// and update. The framework adds help and completion when it runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/options.h"
#include "commands/context.h"
#include "commands/resource_spec.h"
#include "output/printer.h"

namespace zandrel::commands {

// `ctx` must outlive the tree.
std::unique_ptr<cli::Command> BuildRootCommand(Context& ctx);

// The root's global options, which every command inherits.
struct GlobalOptions {
  std::string api_key;
  std::string base_url;
  std::string output;
  bool json = false;
  bool raw = false;
};
const cli::OptionTable<GlobalOptions>& GlobalOptionTable();

// kRaw when --raw is on, else kJson when --json is on, else the mode that
// --output names: "raw" and "json" exactly, a table for any other text.
output::Mode ResolveOutputMode(const GlobalOptions& options);

// Pieces of the tree, each attached by BuildRootCommand.
std::unique_ptr<cli::Command> NewConfigureCommand(Context& ctx);
std::unique_ptr<cli::Command> NewVersionCommand(Context& ctx);
std::unique_ptr<cli::Command> NewUpdateCommand(Context& ctx);
std::unique_ptr<cli::Command> NewResourceCommand(const ResourceSpec& row, Context& ctx);

}  // namespace zandrel::commands
