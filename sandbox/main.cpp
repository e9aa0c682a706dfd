// zandrel-sandbox: parses the command line, binds 127.0.0.1, announces the
// address on the first line of standard output and serves until killed.
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "sandbox.h"

int main(int argc, char** argv) {
  using namespace zandrel::sandbox;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const zandrel::Result<CommandLine> line = ParseCommandLine(args);
  if (!line.ok()) {
    std::fprintf(stderr, "zandrel-sandbox: %s (see --help)\n", line.status().message().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  SandboxOptions options;
  options.rate_limit = line->rate_limit;
  options.log_requests = line->log_requests;
  Sandbox sandbox(options);
  const zandrel::Result<int> port = sandbox.Bind(line->port);
  if (!port.ok()) {
    std::fprintf(stderr, "zandrel-sandbox: %s\n", port.status().message().c_str());
    return 2;
  }
  std::printf("listening on %s\n", sandbox.base_url().c_str());
  std::fflush(stdout);
  sandbox.Serve();
  return 0;
}
