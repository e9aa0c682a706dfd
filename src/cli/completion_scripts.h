// The completion scripts that `completion <shell>` writes. Each script asks
// the program for candidates by calling its completion-request command
// with the words typed so far, and reads the directive on the answer's last
// line (see completion_request.h) to decide about spaces and file names.
#pragma once

#include <string>
#include <string_view>

namespace zandrel::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// The script for `shell`, completing the command `program`; without
// descriptions the script calls the request command's no-description form.
std::string CompletionScript(Shell shell, std::string_view program, bool descriptions);

}  // namespace zandrel::cli
