// Runs the whole program in-process, as `zandrel <args>` would, against a
// fake Env whose configuration folder is a fresh temporary folder and the
// platform's transports (proxies read from the fake Env), and captures the
// exit status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "testing/fake_env.h"
#include "testing/run_result.h"
#include "testing/temp_dir.h"
#include "testing/test_build.h"
#include "transport/transport.h"

namespace zandrel::testing {

class AppRunner {
 public:
  AppRunner() {
    env.env["XDG_CONFIG_HOME"] = config_home.path();
    env.home = config_home.path();
  }

  // The configuration folder the program uses.
  std::string ConfigDir() const { return config_home.path() + "/zandrel"; }

  RunResult Run(const std::vector<std::string>& args, bool stdout_is_terminal = false) {
    StringOutputStream out(stdout_is_terminal);
    StringOutputStream err;
    IOStreams io{out, err};
    commands::Context ctx{env, transports, build};
    RunResult result;
    result.status = app::Run(args, io, ctx);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  TempDir config_home;
  FakeEnv env;
  // No update notice unless a test sets a download server.
  BuildInfo build = TestBuild();
  TransportFactory transports = DefaultTransportFactory(env, build.UserAgent());
};

}  // namespace zandrel::testing
