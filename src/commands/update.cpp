// `zandrel version` prints the build's version; `zandrel update` replaces
// the program with the newest build from the download server.
#include "commands/commands.h"
#include "updater/updater.h"

namespace zandrel::commands {

updater::Environment UpdaterEnvironment(Context& ctx, OutputStream& err) {
  return updater::Environment{ctx.sys,     ctx.new_transport,     err,
                              ctx.version, ctx.download_base_url, ctx.executable_path};
}

std::unique_ptr<cli::Command> NewVersionCommand(Context& ctx) {
  auto command = std::make_unique<cli::Command>("version", "Print the CLI version");
  command->handler = [&ctx](cli::Invocation& invocation) {
    invocation.out().Write(ctx.version + "\n");
    return Status::OK();
  };
  return command;
}

std::unique_ptr<cli::Command> NewUpdateCommand(Context& ctx) {
  auto command = std::make_unique<cli::Command>("update", "Update to the latest version");
  command->handler = [&ctx](cli::Invocation& invocation) {
    auto env = UpdaterEnvironment(ctx, invocation.err());
    return updater::Update(env);
  };
  return command;
}

}  // namespace zandrel::commands
