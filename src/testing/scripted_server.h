// A raw HTTP server on the loopback interface for tests, on POSIX and on
// Windows alike: it writes canned bytes per connection, for answers no
// well-behaved server gives (bodies cut short, no answer at all, stalls,
// oversized heads), records the head of every request it read, and refuses
// connections once its script is used up. It runs in its own thread for the
// lifetime of the object.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zandrel::testing {

struct ScriptedReply {
  // Written once the request has been read; every "$PORT" is replaced by the
  // server's port, so that a redirect can name the server by another host.
  std::string bytes;
  bool hold_open = false;  // keep the connection until the client closes it
};

class ScriptedServer {
 public:
  // Serves one connection per reply, in order, then stops listening.
  explicit ScriptedServer(std::vector<ScriptedReply> replies) : replies_(std::move(replies)) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    AddressLength length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (ScriptedReply& reply : replies_) {
      for (size_t at; (at = reply.bytes.find("$PORT")) != std::string::npos;) {
        reply.bytes.replace(at, 5, std::to_string(port_));
      }
    }
    if (replies_.empty()) {
      // Nothing to answer: refuse connections from the start.
      CloseSocket(listener_);
      listener_ = kNoSocket;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    if (listener_ != kNoSocket) CloseSocket(listener_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  // The head of each request read, in order.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  using AddressLength = int;
  static constexpr Socket kNoSocket = INVALID_SOCKET;
  static constexpr int kSendFlags = 0;
  static void CloseSocket(Socket s) { closesocket(s); }
  static int Poll(pollfd* entry) { return WSAPoll(entry, 1, 50); }
#else
  using Socket = int;
  using AddressLength = socklen_t;
  static constexpr Socket kNoSocket = -1;
  static constexpr int kSendFlags = MSG_NOSIGNAL;
  static void CloseSocket(Socket s) { close(s); }
  static int Poll(pollfd* entry) { return poll(entry, 1, 50); }
#endif

  // Waits until `fd` is readable or the server is told to stop.
  bool WaitReadable(Socket fd) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    while (!stop_) {
      if (Poll(&entry) > 0) return true;
    }
    return false;
  }

  void Serve() {
    for (size_t i = 0; i < replies_.size(); ++i) {
      if (!WaitReadable(listener_)) return;
      Socket connection = accept(listener_, nullptr, nullptr);
      if (connection == kNoSocket) return;
      ++connections_;
      ReadRequest(connection);
      if (i + 1 == replies_.size()) {
        // Closed before answering, so that a client that comes back after
        // this answer finds nobody listening.
        CloseSocket(listener_);
        listener_ = kNoSocket;
      }
      const std::string& bytes = replies_[i].bytes;
      for (size_t sent = 0; sent < bytes.size();) {
        const int n = static_cast<int>(
            send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (replies_[i].hold_open) {
        char scratch[256];
        while (WaitReadable(connection) && recv(connection, scratch, sizeof scratch, 0) > 0) {
        }
      }
      CloseSocket(connection);
    }
    if (listener_ != kNoSocket) {
      CloseSocket(listener_);
      listener_ = kNoSocket;
    }
  }

  // Reads the head and a body of the declared Content-Length.
  void ReadRequest(Socket connection) {
    std::string received;
    char buffer[4096];
    size_t head_end;
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(connection)) return;
      const int n = static_cast<int>(recv(connection, buffer, sizeof buffer, 0));
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(received.substr(0, head_end + 4));
    }
    size_t body_length = 0;
    std::string head = received.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      body_length = std::stoul(head.substr(at + 17));
    }
    while (received.size() < head_end + 4 + body_length) {
      if (!WaitReadable(connection)) return;
      const int n = static_cast<int>(recv(connection, buffer, sizeof buffer, 0));
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
  }

  std::vector<ScriptedReply> replies_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace zandrel::testing
