// Running one invocation over a command tree, from the application's check
// to the handler, with every error printed once as an "Error: " line on
// standard error (a refusal from a server preceded by its answer). Returns
// the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/completion_scripts.h"
#include "platform/streams.h"

namespace zandrel::cli {

struct ExecuteOptions {
  // Environment variables the framework itself reads (the completion
  // descriptions switch). Null means "no variable is set".
  const Env* env = nullptr;
  // The application's own check, run before anything else: returns true
  // when the run must end at once with status 1, after printing its own
  // message. Unset means nothing is refused.
  std::function<bool(IOStreams&)> refuse_run;
  // The variable the completion scripts set for each request; unset: none.
  std::optional<RequestSetting> completion_setting;
};

// Runs the command addressed by `args` (the command line without the
// program path) and returns 0 on success or after a help screen, 1 after an
// error. Adds the help and completion commands to `root` first.
int Execute(Command& root, const std::vector<std::string>& args, IOStreams& streams,
            const ExecuteOptions& options = {});

}  // namespace zandrel::cli
