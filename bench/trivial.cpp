// The smallest C++ program built the way zandrel is built: the start-up
// baseline for bench/startup.sh. Like any C++ program it uses the standard
// library (a string and a stream). Compiled with -DLINK_CURL it is also
// linked against libcurl (never called), to show what loading the HTTPS stack
// at start-up would cost every run; with -DLINK_CRYPTO against libcrypto,
// for what linking the signature check would cost.
#include <iostream>
#include <string>
#ifdef LINK_CURL
#include <curl/curl.h>
#endif
#ifdef LINK_CRYPTO
#include <openssl/crypto.h>
#endif

int main(int argc, char** /*argv*/) {
#ifdef LINK_CURL
  if (argc > 1000) std::cout << curl_version();  // keeps libcurl a real dependency
#elif defined(LINK_CRYPTO)
  if (argc > 1000) std::cout << OpenSSL_version(OPENSSL_VERSION);  // keeps libcrypto a real dependency
#else
  (void)argc;
#endif
  const std::string text = "trivial";
  std::cout << text << '\n';
  return 0;
}
