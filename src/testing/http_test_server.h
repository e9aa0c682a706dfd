// HTTP servers on the loopback interface for tests, each running in its own
// thread for the lifetime of the object. LoopbackServer answers through a
// handler and records every request as it arrived; ScriptedServer writes
// canned bytes per connection, for answers no well-behaved server gives
// (bodies cut short, no answer at all, stalls), and refuses connections once
// its script is used up.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

struct ScriptedReply {
  std::string bytes;       // written once the request has been read
  bool hold_open = false;  // keep the connection until the client closes it
};

class ScriptedServer {
 public:
  // Serves one connection per reply, in order, then stops listening.
  explicit ScriptedServer(std::vector<ScriptedReply> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  // Waits until `fd` is readable or the server is told to stop.
  bool WaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    for (size_t i = 0; i < replies_.size(); ++i) {
      if (!WaitReadable(listener_)) return;
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      ++connections_;
      ReadRequest(connection);
      if (i + 1 == replies_.size()) {
        // Closed before answering, so that a client that comes back after
        // this answer finds nobody listening.
        close(listener_);
        listener_ = -1;
      }
      const std::string& bytes = replies_[i].bytes;
      if (!bytes.empty()) send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (replies_[i].hold_open) {
        char scratch[256];
        while (WaitReadable(connection) && recv(connection, scratch, sizeof scratch, 0) > 0) {
        }
      }
      close(connection);
    }
    if (listener_ >= 0) {
      close(listener_);
      listener_ = -1;
    }
  }

  // Reads the head and a body of the declared Content-Length.
  void ReadRequest(int connection) {
    std::string received;
    char buffer[4096];
    size_t head_end;
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(connection)) return;
      ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
    size_t body_length = 0;
    std::string head = received.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      body_length = std::stoul(head.substr(at + 17));
    }
    while (received.size() < head_end + 4 + body_length) {
      if (!WaitReadable(connection)) return;
      ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
  }

  std::vector<ScriptedReply> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace zandrel::testing
