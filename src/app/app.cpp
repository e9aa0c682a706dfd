#include "app/app.h"

#include <cstdio>

namespace zandrel::app {

int Main(int /*argc*/, char** /*argv*/) {
  std::fputs("zandrel\n", stdout);
  return 0;
}

}  // namespace zandrel::app
