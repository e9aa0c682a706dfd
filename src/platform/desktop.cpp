/*
 * Answers a desktop start with a message and a pause.
 */
#include "platform/desktop.h"

namespace zandrel {

bool RefuseDesktopStart(bool started_from_desktop, OutputStream& err, Env& env) {
  if (!started_from_desktop) return false;
  err.Write("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  // Text still buffered would stay unseen during the sleep.
  err.Flush();
  env.Sleep(std::chrono::seconds(5));
  return true;
}

}  // namespace zandrel
