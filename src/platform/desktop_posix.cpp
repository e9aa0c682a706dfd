#include "platform/desktop.h"

namespace zandrel {

// Only the Windows desktop starts console programs without a console.
bool StartedFromDesktop() { return false; }

}  // namespace zandrel
