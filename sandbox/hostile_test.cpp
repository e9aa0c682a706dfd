// The sandbox program against hostile local clients and pages: each row
// sends something meant to crash, exhaust, wipe or block it, checks the
// refusal, and then a normal request that must still be answered.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "testing/running_sandbox.h"

namespace zandrel::sandbox::testing {
namespace {

// The status line's code of a raw answer; 0 without one.
int StatusOf(const std::string& answer) {
  // The prefix "HTTP/1.1 " has nine characters, so the code starts at offset 9, and atoi stops at
  // the space after it.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A connection that has been opened and then says nothing more (or only
// `start`); closed when the object goes.
class QuietClient {
 public:
  // Sends the start text once and never reads, so the server is left waiting for the rest of a
  // request.
  QuietClient(int port, const std::string& start) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && !start.empty()) {
      EXPECT_EQ(write(fd_, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    }
  }
  ~QuietClient() { close(fd_); }
  // A copy would close the same descriptor a second time, so the object can be neither copied nor
  // assigned; the test keeps many of them through unique_ptr.
  QuietClient(const QuietClient&) = delete;
  QuietClient& operator=(const QuietClient&) = delete;

 private:
  // Opened by the member initializer, which runs before the constructor's body, so connect already
  // has a descriptor.
  int fd_ = socket(AF_INET, SOCK_STREAM, 0);
};

struct Hostile {
  const char* name;
  // Sends the hostile request(s) to the sandbox on `port` and checks the refusal.
  std::function<void(int port)> attack;
};

// The head must end after a header line, without the blank line, which is added here. The size is
// rounded up to whole chunks of 64 KiB: 2 MiB makes 32 chunks, each announced as "10000" in
// hexadecimal. No total length is declared, so the server learns the size only by reading.
std::string Chunked(const std::string& head, std::size_t size) {
  std::string request = head + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(64 * 1024, 'x');
  char length[32];
  std::snprintf(length, sizeof length, "%zx\r\n", chunk.size());
  for (std::size_t sent = 0; sent < size; sent += chunk.size()) request += length + chunk + "\r\n";
  return request + "0\r\n\r\n";
}

// The result has no closing blank line of its own: callers pass it in `more`, or let Chunked add
// it.
std::string Head(const std::string& request_line, int port, const std::string& more = "") {
  return request_line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n" + more;
}

httplib::Result PostJson(int port, const std::string& path, const std::string& body,
                         const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  return client.Post(path.c_str(), headers, body, "application/json");
}

// No answer gives 0, so a dropped connection shows up as a failed expectation instead of a crash
// of the test.
int StatusOf(const httplib::Result& result) { return result ? result->status : 0; }

const Hostile kHostile[] = {
    {"a body of 80,000 nested brackets",
     [](int port) {
       // No bracket is ever closed. A parser that called itself for each level could run out of
       // stack here, so the refusal has to come as an ordinary 400, also when the brackets sit
       // inside an object.
       const std::string deep(80000, '[');
       EXPECT_EQ(StatusOf(PostJson(port, "/api/v1/agents/register", deep)), 400);
       EXPECT_EQ(StatusOf(PostJson(port, "/api/v1/agents/register", "{\"name\":" + deep)), 400);
       EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/seed", "{\"agents\":" + deep)), 400);
       // The journal keeps the body as a text.
       httplib::Client client("127.0.0.1", port);
       EXPECT_EQ(StatusOf(client.Get("/sandbox/requests")), 200);
     }},
    {"a chunked body of 2 MiB",
     [](int port) {
       const std::string head = Head("POST /api/v1/agents/register", port, "Content-Type: application/json\r\n");
       EXPECT_EQ(StatusOf(RawExchange(port, Chunked(head, 2 << 20))), 413);
       // The same oversized body on a GET is expected to fail as a bad request rather than as too
       // large.
       EXPECT_EQ(StatusOf(RawExchange(port, Chunked(Head("GET /api/v1/agents/me", port), 2 << 20))), 400);
       // The client sends this one with a Content-Length, so the size limit is tested for declared
       // lengths as well as for chunks.
       const std::string large = "{\"name\":\"" + std::string(2 << 20, 'x') + "\",\"description\":\"d\"}";
       EXPECT_EQ(StatusOf(PostJson(port, "/api/v1/agents/register", large)), 413);
     }},
    {"requests from a web page or a rebound host name",
     [](int port) {
       const std::string own = "http://127.0.0.1:" + std::to_string(port);
       const std::string reset = "POST /sandbox/reset";
       // A web page can post text/plain to another origin without asking first, which is why a
       // valid JSON body of this type must still be refused.
       EXPECT_EQ(StatusOf(RawExchange(port, Head(reset, port, "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}"))),
                 415);
       // Leaving out the type and the body must not get round the rule either.
       EXPECT_EQ(StatusOf(RawExchange(port, Head(reset, port, "Content-Length: 0\r\n\r\n"))), 415);
       EXPECT_EQ(StatusOf(RawExchange(port, Head(reset, port,
                                                 "Origin: http://evil.invalid\r\nContent-Type: application/json\r\n"
                                                 "Content-Length: 2\r\n\r\n{}"))),
                 403);
       // Browsers send "null" as the origin of pages that have none of their own, such as
       // sandboxed frames, so it counts as foreign, even for a read.
       EXPECT_EQ(StatusOf(RawExchange(port, Head("GET /sandbox/state", port, "Origin: null\r\n\r\n"))), 403);
       // Written by hand because Head puts the sandbox's own address in the Host header.
       const std::string rebound = "GET /sandbox/state HTTP/1.1\r\nHost: rebound.invalid:" + std::to_string(port) +
                                   "\r\nConnection: close\r\n\r\n";
       EXPECT_EQ(StatusOf(RawExchange(port, rebound)), 403);
       // HTTP/1.0 allows a request without a Host header, and here its absence is refused like a
       // wrong name.
       EXPECT_EQ(StatusOf(RawExchange(port, "GET /sandbox/state HTTP/1.0\r\n\r\n")), 403);
       // The sandbox's own names and pages pass.
       const std::string local = "GET /sandbox/state HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n";
       EXPECT_EQ(StatusOf(RawExchange(port, local)), 200);
       EXPECT_EQ(StatusOf(RawExchange(port, Head("GET /", port, "Origin: " + own + "\r\n\r\n"))), 200);
     }},
    {"held requests, idle and stalled connections",
     [](int port) {
       // The count of 12 matches the twelve threads below, so each of their requests takes one use
       // of the fault and is held.
       EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/faults",
                                   R"({"path":"/api/v1/agents/status","delay_seconds":3600,"count":12})")),
                 201);
       std::vector<std::thread> held;
       // Sized before the threads start and never resized, so each thread can write its own
       // element without a lock.
       std::vector<int> statuses(12, 0);
       for (int i = 0; i < 12; ++i) {
         held.emplace_back([port, i, &statuses] {
           httplib::Client client("127.0.0.1", port);
           client.set_read_timeout(std::chrono::seconds(120));
           statuses[i] = StatusOf(client.Get("/api/v1/agents/status"));
         });
       }
       std::vector<std::unique_ptr<QuietClient>> quiet;
       // Together with the eight stalled and the twelve held requests, this makes 52 connections
       // that occupy the sandbox when the next request comes.
       for (int i = 0; i < 32; ++i) quiet.push_back(std::make_unique<QuietClient>(port, ""));
       for (int i = 0; i < 8; ++i) {
         quiet.push_back(std::make_unique<QuietClient>(port, "POST /api/v1/agents/register HTTP/1.1\r\nHo"));
       }
       httplib::Client client("127.0.0.1", port);
       // If the open connections used up the sandbox's capacity, this limit would turn the wait
       // into a failed expectation.
       client.set_read_timeout(std::chrono::seconds(30));
       EXPECT_EQ(StatusOf(client.Get("/sandbox/faults")), 200);
       // Clearing the faults also ends the waits of the held requests.
       EXPECT_EQ(StatusOf(client.Delete("/sandbox/faults", "", "application/json")), 200);
       // The statuses may be read only after the threads that write them have ended.
       for (std::thread& thread : held) thread.join();
       // The fault sets a delay and no status, so once released the requests get their normal
       // answer, which is 401 because they carry no key.
       for (const int status : statuses) EXPECT_EQ(status, 401);
     }},
    {"moving the clock past the years that can be written",
     [](int port) {
       EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/clock", R"({"to":"9990-01-01T00:00:00Z"})")), 200);
       // 87,600 hours are 3,650 days, which leads from the start of 9990 to about 30 December
       // 9999. This move and the next would thus both end within four-digit years, and both are
       // still expected to be refused.
       EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/clock", R"({"hours":87600})")), 400);
       EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/clock", R"({"to":"9999-01-01T00:00:00Z"})")), 400);
       httplib::Client client("127.0.0.1", port);
       const httplib::Result clock = client.Get("/sandbox/clock");
       ASSERT_TRUE(clock);
       // A year starting with 99 shows that the refused moves left the clock where the first one
       // had put it.
       EXPECT_NE(clock->body.find("\"now\":\"99"), std::string::npos) << clock->body;
     }},
    {"sixty bodies of 1 MB for the journal",
     [](int port) {
       // A valid JSON text but not an object, and small enough that the refusal is 400 rather than
       // 413.
       const std::string large = "\"" + std::string(1000000, 'x') + "\"";
       for (int i = 0; i < 60; ++i) EXPECT_EQ(StatusOf(PostJson(port, "/api/v1/agents/register", large)), 400);
       httplib::Client client("127.0.0.1", port);
       const httplib::Result journal = client.Get("/sandbox/requests");
       ASSERT_TRUE(journal);
       // The sixty bodies come to about 60 MB, while the whole journal must stay below 1,200,000
       // bytes, or 20,000 for each request on average.
       EXPECT_LT(journal->body.size(), 60u * 20000u);
       EXPECT_NE(journal->body.find("\"body_cut\":true"), std::string::npos);
     }},
};

TEST(HostileClientTest, EachIsRefusedAndTheSandboxGoesOnAnswering) {
  for (const Hostile& hostile : kHostile) {
    SCOPED_TRACE(hostile.name);
    // Each row gets a process of its own, so one row's faults or clock cannot affect the next.
    // Port 0 lets the system choose a free port.
    RunningSandbox sandbox({"--port", "0"});
    ASSERT_GT(sandbox.port(), 0) << sandbox.first_line();
    hostile.attack(sandbox.port());
    const httplib::Result registered =
        PostJson(sandbox.port(), "/api/v1/agents/register", R"({"name":"After","description":"Still here"})");
    EXPECT_EQ(StatusOf(registered), 201);
    // An exit status of 0 shows that the process was still running and ended in an orderly way.
    EXPECT_EQ(sandbox.Stop(SIGTERM), 0) << sandbox.Errors();
  }
}

// Whatever is pending, SIGTERM and SIGINT end the sandbox at once: a request
// held for an hour, idle and stalled connections.
TEST(HostileClientTest, StopSignalsEndTheSandboxWhateverIsPending) {
  for (const int signal : {SIGTERM, SIGINT}) {
    RunningSandbox sandbox({"--port", "0"});
    const int port = sandbox.port();
    ASSERT_GT(port, 0) << sandbox.first_line();
    // The count is left out and so is 1: the list becomes empty as soon as one request has taken
    // the fault, which the loop below waits for.
    EXPECT_EQ(StatusOf(PostJson(port, "/sandbox/faults", R"({"path":"*","delay_seconds":3600})")), 201);
    std::thread held([port] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(120));
      client.Get("/api/v1/agents/me");
    });
    QuietClient idle(port, "");
    QuietClient stalled(port, "GET /api/v1/agents/me HTTP/1.1\r\nHost: 127.0.0.1:");
    // Once the fault is taken, the held request is waiting.
    httplib::Client client("127.0.0.1", port);
    // Polls for about ten seconds at most. Without this wait the signal could arrive before any
    // request is held, and the test would prove nothing about held ones.
    for (int i = 0; i < 1000; ++i) {
      const httplib::Result faults = client.Get("/sandbox/faults");
      if (faults && faults->body == "[]") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Four seconds are far less than the hour of the fault and the client's 120 seconds, so a
    // timely end cannot come from either of them running out.
    EXPECT_EQ(sandbox.Stop(signal, std::chrono::seconds(4)), 0) << signal;
    // Joined after the stop, because the end of the sandbox is what releases the waiting client.
    held.join();
  }
}

}  // namespace
}  // namespace zandrel::sandbox::testing
