// The sandbox server: the platform's REST interface under /api/v1/ plus the
// sandbox's own pages (claim link, checkout, clock), served over plain HTTP
// on 127.0.0.1 with all state in memory. Requests are handled one at a time;
// before each one, vote topics whose deadline has passed are decided.
//
//   Sandbox sandbox(options);
//   Result<int> port = sandbox.Bind(0);   // 0 picks a free port
//   sandbox.Start();                      // or Serve() to block
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "http_status.h"
#include "clock.h"
#include "platform.h"
#include "rate_limiter.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zandrel::sandbox {

struct SandboxOptions {
  // Requests per second per API key under /api/; 0 means no limit.
  int rate_limit = 0;
  // Writes one line per request to standard error.
  bool log_requests = false;
  WallClock wall_clock = [] { return std::chrono::system_clock::now(); };
  MonotonicClock monotonic_clock = [] { return std::chrono::steady_clock::now(); };
};

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds 127.0.0.1:`port` and returns the port in use.
  zandrel::Result<int> Bind(int port);
  // After Bind: serves until Stop(); blocks the calling thread.
  void Serve();
  // After Bind: serves on a background thread until Stop() or destruction.
  void Start();
  void Stop();

  // "http://127.0.0.1:PORT" once bound.
  std::string base_url() const;

 private:
  using Handler = Reply (Api::*)(const Call&);
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  void AddRoutes();
  void AddRoute(std::string method, const std::string& pattern, Handler handler);
  void Handle(const httplib::Request& request, const std::string& body, httplib::Response& response);
  Reply Dispatch(const httplib::Request& request, const std::string& body);

  SandboxOptions options_;
  SandboxClock clock_;
  Platform platform_;
  Api api_;
  RateLimiter limiter_;
  std::vector<Route> routes_;
  std::mutex mutex_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> serve_returned_{false};
  int port_ = -1;
};

}  // namespace zandrel::sandbox
