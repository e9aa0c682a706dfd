#include "app/app.h"

#include <memory>

#include "cli/execute.h"
#include "commands/commands.h"
#include "platform/desktop.h"
#include "version/version.h"

namespace zandrel::app {

int Run(const std::vector<std::string>& args, IOStreams& io, commands::Context& ctx,
        bool started_from_desktop) {
  ctx.err = &io.err;
  auto root = commands::BuildRootCommand(ctx);
  cli::ExecuteOptions options;
  options.env = [&ctx](std::string_view name) { return ctx.env.GetEnv(name); };
  options.desktop_start_check = [&ctx, started_from_desktop](IOStreams& streams) {
    return RefuseDesktopStart(started_from_desktop, streams.err, ctx.env);
  };
  return cli::Execute(*root, args, io, options);
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  IOStreams io{StandardOutput(), StandardError()};
  const BuildInfo build = version::ThisBuild();
  std::unique_ptr<Env> env = NewPlatformEnv(build.UserAgent());
  commands::Context ctx{*env, build};
  const int status = Run(args, io, ctx, StartedFromDesktop());
  io.out.Flush();
  io.err.Flush();
  return status;
}

}  // namespace zandrel::app
