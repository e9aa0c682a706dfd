// How the sandbox serves connections, so that no client keeps the others
// waiting: each connection gets a thread of its own (up to kMostConnections
// at once; more wait for one; threads are kept for later connections), so
// an idle, slow or held connection ties up only itself. The server library closes a connection that is idle for
// kIdleSeconds between requests or stalls for kStallSeconds while sending a
// request or taking an answer.
#pragma once

#include <cstddef>

#include <httplib.h>

namespace zandrel::sandbox {

inline constexpr std::size_t kMostConnections = 256;
inline constexpr int kIdleSeconds = 2;
inline constexpr int kStallSeconds = 5;

// Sets `server` up to serve connections as described above.
void ServeEachConnectionAlone(httplib::Server& server);

}  // namespace zandrel::sandbox
