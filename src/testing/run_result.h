// What one in-process run of a command line gives back, for tests.
#pragma once

#include <string>

namespace zandrel::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

}  // namespace zandrel::testing
