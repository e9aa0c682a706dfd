// Whole command lines (the input split at zero bytes) through the program's
// real command tree: lookup, flag parsing, help, completion, the argument
// and required-flag checks and the handlers. The configuration folder is a
// temporary folder, emptied before each run; every request is refused by a
// fake transport, so nothing leaves the process. A run ends with status 0,
// or with status 1 and an "Error: " line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "fuzz_input.h"
#include "testing/fake_env.h"
#include "testing/fake_transport.h"
#include "testing/temp_dir.h"
#include "testing/test_build.h"

using zandrel::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zandrel::testing::TempDir home;
  const std::vector<std::string> args =
      zandrel::fuzz::SplitAtZeros(zandrel::fuzz::AsText(data, size), 32);
  ::unlink((home.path() + "/.config/zandrel/config.json").c_str());

  zandrel::testing::FakeEnv env;
  env.home = home.path();
  env.env["NO_UPDATE_CHECK"] = "true";
  env.executable_path = zandrel::Status::Error("no executable in fuzzing");
  // Without a scripted answer every request is refused.
  zandrel::testing::FakeTransport refusing;
  zandrel::commands::Context ctx{env, refusing.Factory(), zandrel::testing::TestBuild()};
  zandrel::StringOutputStream out(size % 2 == 1);
  zandrel::StringOutputStream err;
  zandrel::IOStreams io{out, err};
  const int status = zandrel::app::Run(args, io, ctx);
  Expect(status == 0 || status == 1, "exit status 0 or 1");
  if (status == 1) Expect(err.str().find("Error: ") != std::string::npos, "a failure says so");
  return 0;
}
