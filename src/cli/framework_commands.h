// The commands that the framework adds to every tree at the start of a run:
// `help`, `completion` with one subcommand per shell, and the hidden
// completion-request command that the generated scripts call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace zandrel::cli {

inline constexpr std::string_view kCompletionRequestName = "__complete";
inline constexpr std::string_view kCompletionRequestNoDescName = "__completeNoDesc";

// Each is added unless the root already has it; the request command only
// when the first argument names it. The scripts of `completion` set
// `setting` for each request when there is one.
void AddHelpCommand(Command& root);
void AddCompletionCommand(Command& root, const std::optional<RequestSetting>& setting = std::nullopt);
void AddCompletionRequestCommand(Command& root, const std::vector<std::string>& args);

}  // namespace zandrel::cli
