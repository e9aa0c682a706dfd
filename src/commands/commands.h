// The program's command tree: the root `zandrel` with its global options and
// pre-run hook (the update notice), the resource groups, configure, version
// and update. The framework adds help and completion when it runs.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "commands/context.h"
#include "commands/resource_spec.h"

namespace zandrel::commands {

// `ctx` must outlive the tree.
std::unique_ptr<cli::Command> BuildRootCommand(Context& ctx);

// "raw" when --raw is on, else "json" when --json is on, else --output.
std::string ResolveOutputMode(const cli::Invocation& invocation);

// Pieces of the tree, each attached by BuildRootCommand.
std::unique_ptr<cli::Command> NewConfigureCommand(Context& ctx);
std::unique_ptr<cli::Command> NewVersionCommand(Context& ctx);
std::unique_ptr<cli::Command> NewUpdateCommand(Context& ctx);
std::unique_ptr<cli::Command> NewResourceCommand(const ResourceSpec& row, Context& ctx);

}  // namespace zandrel::commands
