#include "app/app.h"

#include <memory>
#include <new>

#include "cli/execute.h"
#include "commands/commands.h"
#include "platform/desktop.h"
#include "updater/updater.h"
#include "version/version.h"

namespace zandrel::app {

int Run(const std::vector<std::string>& args, IOStreams& io, commands::Context& ctx,
        bool started_from_desktop) {
  auto root = commands::BuildRootCommand(ctx);
  cli::ExecuteOptions options;
  options.env = &ctx.env;
  // A program started by double-click has no console to show its output in.
  options.refuse_run = [&ctx, started_from_desktop](IOStreams& streams) {
    return RefuseDesktopStart(started_from_desktop, streams.err, ctx.env);
  };
  options.completion_setting = cli::RequestSetting{
      std::string(updater::kNoUpdateCheckVariable), "true",
      "A TAB press must not wait for the update check nor show its notice."};
  // Whatever a run meets (a server's answer included) must end in an error
  // line and status 1, never in an abort: an allocation that fails anywhere
  // below ends the run here.
  try {
    return cli::Execute(*root, args, io, options);
  } catch (const std::bad_alloc&) {
    io.err.Write("Error: out of memory\n");
    return 1;
  }
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  IOStreams io{StandardOutput(), StandardError()};
  const BuildInfo build = version::ThisBuild();
  std::unique_ptr<Env> env = NewPlatformEnv();
  commands::Context ctx{*env, DefaultTransportFactory(*env, build.UserAgent()), build};
  const int status = Run(args, io, ctx, StartedFromDesktop());
  io.out.Flush();
  io.err.Flush();
  return status;
}

}  // namespace zandrel::app
