// `zandrel version` prints the build's version.
#include "commands/commands.h"

namespace zandrel::commands {

// The handler keeps a reference to ctx and reads the version only when it runs, so ctx must
// outlive the returned command.
std::unique_ptr<cli::Command> NewVersionCommand(Context& ctx) {
  auto command = std::make_unique<cli::Command>("version", "Print the CLI version");
  command->handler = [&ctx](cli::Invocation& invocation) {
    invocation.out().Write(ctx.build.version + "\n");
    return Status::OK();
  };
  return command;
}

}  // namespace zandrel::commands
