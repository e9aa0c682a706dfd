// The sandbox server: the platform's REST interface under /api/v1/, the
// sandbox's own pages (claim link, checkout) and its control endpoints under
// /sandbox/ (clock, reset, seed, state, request journal, faults), served
// over plain HTTP on 127.0.0.1. Each connection is served on its own
// thread (connections.h) after the checks of request_guard.h, but requests
// reach the state one at a time; before each one, vote topics whose
// deadline has passed are decided, and a request that changed the state has
// it saved (one transaction) before its answer is sent. A delay fault waits
// outside that turn.
//
//   Sandbox sandbox(options);
//   Result<int> port = sandbox.Bind(0);   // 0 picks a free port
//   sandbox.Start();                      // or Serve() to block
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "domain/clock.h"
#include "domain/outcome.h"
#include "domain/world.h"
#include "http/api.h"
#include "http/faults.h"
#include "http/rate_limiter.h"
#include "store/state_store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zandrel::sandbox {

// The largest request body, however it is framed; larger ones get 413.
inline constexpr std::size_t kLargestBody = 1 << 20;
// The journal in memory (GET /sandbox/requests) keeps this many of the
// newest entries, each body cut to this many bytes.
inline constexpr std::size_t kJournalEntries = 1000;
inline constexpr std::size_t kJournalBodyBytes = 16 * 1024;
// At most this many requests are held by delay faults at once; more are
// answered with 503 at once, so that threads stay free for other requests.
inline constexpr int kMostHeld = 64;

struct SandboxOptions {
  // Requests per second per API key under /api/; 0 means no limit.
  int rate_limit = 0;
  // Writes one line per request to standard error.
  bool log_requests = false;
  // The database file; empty keeps the state in memory.
  std::string data_file;
  // A fixture (JSON text) loaded when the state starts empty; `seed_name`
  // names it in messages.
  std::string seed;
  std::string seed_name;
  // Newly registered agents start claimed.
  bool auto_claim = false;
  // The sandbox time stands at this time until moved (--start-time);
  // without it, it runs with the wall clock.
  std::optional<TimePoint> start_time;
  // Where the sequence of ids, keys and tokens starts (--random-seed).
  std::uint64_t random_seed = 0;
  // Receives each journal entry as one line of JSON (--journal).
  std::function<void(const std::string&)> journal_line;
  // Replaces the wait of a delay fault (tests); by default the wait ends
  // early when the faults are cleared, the state is reset or the sandbox stops.
  std::function<void(std::chrono::duration<double>)> sleep;
  WallClock wall_clock = [] { return std::chrono::system_clock::now(); };
  MonotonicClock monotonic_clock = [] { return std::chrono::steady_clock::now(); };
};

// The key of "Authorization: Bearer <key>"; empty for any other form.
std::string BearerKeyOf(const httplib::Request& request);

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds 127.0.0.1:`port`, then opens the state (the data file, with the
  // seed when it starts empty) and returns the port in use.
  Result<int> Bind(int port);
  // After Bind: serves until Stop(); blocks the calling thread.
  void Serve();
  // After Bind: serves on a background thread until Stop() or destruction.
  void Start();
  // Ends the held requests and stops serving; waits for the connections
  // to end, at most `patience` when given. False when they did not end in
  // time (the server's threads then still run).
  bool Stop(std::optional<std::chrono::milliseconds> patience = std::nullopt);
  // After Stop: closes the state (the data file), so that the process can
  // end while slow connections still wait on their sockets.
  void Close();

  // "http://127.0.0.1:PORT" once bound.
  std::string base_url() const;

 private:
  using Handler = std::function<Reply(const Call&)>;
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  void AddRoutes();
  Handler Bound(Reply (Api::*handler)(const Call&));
  Handler Bound(Reply (Sandbox::*handler)(const Call&));
  Outcome OpenState();
  void Handle(const httplib::Request& request, const std::string& body, httplib::Response& response);
  Reply Dispatch(const httplib::Request& request, const std::string& body);
  // Saves the state when the request changed it; when that fails, the
  // state goes back to the saved one and the answer becomes a 500.
  Reply Saved(Reply reply);
  void Journal(const httplib::Request& request, const std::string& body, int status,
               std::chrono::steady_clock::duration took);
  // Waits `time` for a delay fault; false when too many requests are held.
  bool Hold(std::chrono::duration<double> time);
  // Ends the waits of all held requests.
  void ReleaseHeld();

  // The control endpoints under /sandbox/ (sandbox_controls.cpp).
  Reply Reset(const Call& call);
  Reply Seed(const Call& call);
  Reply ShowState(const Call& call);
  Reply ShowRequests(const Call& call);
  Reply AddFault(const Call& call);
  Reply ShowFaults(const Call& call);
  Reply ClearFaults(const Call& call);

  SandboxOptions options_;
  SandboxClock clock_;
  World world_;
  Api api_;
  RateLimiter limiter_;
  std::vector<Route> routes_;
  std::unique_ptr<StateStore> store_;
  // The state right after the start, for POST /sandbox/reset.
  SavedState start_;
  std::uint64_t saved_revision_ = 0;
  std::chrono::seconds saved_offset_{0};
  FaultQueue faults_;
  std::deque<std::string> journal_;  // JSON objects, oldest first
  // Guards everything above: one request at a time.
  std::mutex mutex_;
  // Guards the count of held requests and of releases, which end their
  // waits; once stopping, no request waits.
  std::mutex hold_mutex_;
  std::condition_variable held_changed_;
  int held_ = 0;
  std::uint64_t releases_ = 0;
  bool stopping_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::mutex serve_mutex_;
  std::condition_variable serve_changed_;
  bool serve_returned_ = false;
  int port_ = -1;
};

}  // namespace zandrel::sandbox
