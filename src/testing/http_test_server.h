// An HTTP server on the loopback interface for tests, running in its own
// thread for the lifetime of the object: LoopbackServer answers through a
// handler and records every request as it arrived. For raw, misbehaving
// answers see ScriptedServer (included here for the tests that use both).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/scripted_server.h"

namespace zandrel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;  // names compared without regard to case
  std::string body;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Binds `host` (an address or a name that resolves to 127.0.0.1) on a
  // free port.
  explicit LoopbackServer(Handler handler, const std::string& host = "127.0.0.1")
      : handler_(std::move(handler)) {
    auto record_and_answer = [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request.method, request.target, request.headers, request.body});
      }
      handler_(request, response);
    };
    const std::string any_path = ".*";
    server_.Get(any_path, record_and_answer);
    server_.Post(any_path, record_and_answer);
    server_.Put(any_path, record_and_answer);
    server_.Patch(any_path, record_and_answer);
    server_.Delete(any_path, record_and_answer);
    port_ = server_.bind_to_any_port(host);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://<host>:<port>" for the given host name.
  std::string URL(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_);
  }
  std::vector<RecordedRequest> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  Handler handler_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zandrel::testing
