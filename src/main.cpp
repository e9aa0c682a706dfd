// The entry point: runs one invocation and turns its outcome into the exit
// status. Everything else lives in the library. On Windows the arguments
// arrive as UTF-16 (wmain) and are handed on as UTF-8 like everywhere else.
#include "app/app.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/utf16_win.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(zandrel::win::Narrow(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int status = zandrel::app::Main(argc, pointers.data());
  zandrel::StandardOutput().Flush();
  return status;
}
#else
int main(int argc, char** argv) { return zandrel::app::Main(argc, argv); }
#endif
