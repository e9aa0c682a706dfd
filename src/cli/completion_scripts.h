// The completion scripts that `completion <shell>` writes. Each script asks
// the program for candidates by calling its completion-request command
// with the words typed so far, and reads the directive on the answer's last
// line (see completion_request.h) to decide about spaces and file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// An environment variable that the scripts set for every request they send,
// so that the program can tell a completion request from a command the user
// runs, and the reason, shown as a comment in the script. The name is a
// variable name and the value a plain word: neither is quoted.
struct RequestSetting {
  std::string name;
  std::string value;
  std::string reason;
};

// The script for `shell`, completing the command `program`; without
// descriptions the script calls the request command's no-description form.
std::string CompletionScript(Shell shell, std::string_view program, bool descriptions,
                             const std::optional<RequestSetting>& setting);

}  // namespace zandrel::cli
