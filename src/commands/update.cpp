// `zandrel update` replaces the program with the newest build from the
// download server.
#include "commands/commands.h"
#include "updater/updater.h"

namespace zandrel::commands {

std::unique_ptr<cli::Command> NewUpdateCommand(Context& ctx) {
  auto command = std::make_unique<cli::Command>("update", "Update to the latest version");
  command->handler = [&ctx](cli::Invocation& invocation) {
    return updater::Update(ctx.env, ctx.new_transport, ctx.build, invocation.err());
  };
  return command;
}

}  // namespace zandrel::commands
