// The smallest program built the way zandrel is built: the start-up baseline
// for bench/startup.sh. Compiled with -DLINK_CURL it is also linked against
// libcurl (never called), to show what loading the HTTPS stack at start-up
// would cost every run.
#include <cstdio>
#ifdef LINK_CURL
#include <curl/curl.h>
#endif

int main(int argc, char** /*argv*/) {
#ifdef LINK_CURL
  if (argc > 1000) std::puts(curl_version());  // keeps libcurl a real dependency
#else
  (void)argc;
#endif
  std::puts("trivial");
  return 0;
}
