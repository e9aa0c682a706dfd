#include "app/app.h"

#include "cli/execute.h"
#include "commands/commands.h"
#include "platform/desktop.h"
#include "platform/fs.h"
#include "version/version.h"

namespace zandrel::app {

int Run(const std::vector<std::string>& args, IOStreams& io, commands::Context& ctx,
        bool started_from_desktop) {
  ctx.err = &io.err;
  auto root = commands::BuildRootCommand(ctx);
  cli::ExecuteOptions options;
  options.env = [&ctx](std::string_view name) { return ctx.sys.GetEnv(name); };
  options.desktop_start_check = [&ctx, started_from_desktop](IOStreams& streams) {
    return RefuseDesktopStart(started_from_desktop, streams.err, ctx.sys);
  };
  return cli::Execute(*root, args, io, options);
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  IOStreams io{StandardOutput(), StandardError()};
  commands::Context ctx{RealSystem(),
                        [] {
                          return NewDefaultTransport(
                              {[](std::string_view name) { return RealSystem().GetEnv(name); },
                               "zandrel/" + version::Version()});
                        },
                        [] { return fs::ExecutablePath(); },
                        version::Version(),
                        version::DownloadBaseURL()};
  const int status = Run(args, io, ctx, StartedFromDesktop());
  io.out.Flush();
  io.err.Flush();
  return status;
}

}  // namespace zandrel::app
