// Runs the whole program in-process, as `zandrel <args>` would, against a
// fake system whose configuration folder is a fresh temporary folder, and
// captures the exit status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "testing/fake_system.h"
#include "testing/run_result.h"
#include "testing/temp_dir.h"

namespace zandrel::testing {

class AppRunner {
 public:
  AppRunner() {
    sys.env["XDG_CONFIG_HOME"] = config_home.path();
    sys.home = config_home.path();
  }

  // The configuration folder the program uses.
  std::string ConfigDir() const { return config_home.path() + "/zandrel"; }

  RunResult Run(const std::vector<std::string>& args, bool stdout_is_terminal = false) {
    StringOutputStream out(stdout_is_terminal);
    StringOutputStream err;
    IOStreams io{out, err};
    commands::Context ctx{sys, [] { return NewDefaultTransport(); },
                          [this]() -> Result<std::string> { return executable_path; }, version,
                          download_base_url};
    RunResult result;
    result.status = app::Run(args, io, ctx);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  TempDir config_home;
  FakeSystem sys;
  std::string version = "1.0.0";
  std::string download_base_url = "__development__";  // no update notice unless a test sets one
  std::string executable_path = "/nonexistent/zandrel";
};

}  // namespace zandrel::testing
