// The desktop-start test: a console program opened by a double click from
// the Windows desktop would flash a window and vanish, so such a start shows
// a short message instead of running a command.
#pragma once

#include "platform/streams.h"
#include "platform/env.h"

namespace zandrel {

// True when the parent process's image name is exactly "explorer.exe".
// False when the parent cannot be determined, and always on other systems.
bool StartedFromDesktop();

// When `started_from_desktop`, writes the message to `err`, waits 5 seconds
// and returns true: the run then ends with exit status 1 without a command.
bool RefuseDesktopStart(bool started_from_desktop, OutputStream& err, Env& env);

}  // namespace zandrel
