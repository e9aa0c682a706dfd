// A Transport for tests: answers each URL from a script (a response, or a
// failure to send) and records every request it receives. Scripted bodies
// are held to the request's ceiling and handed to its sink as the real
// transports do. A URL without a scripted answer fails like an unreachable
// server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/transport.h"

namespace zandrel::testing {

class FakeTransport {
 public:
  void Answer(const std::string& url, Result<HttpResponse> answer) {
    answers_.insert_or_assign(url, std::move(answer));
  }

  static HttpResponse Reply(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }

  const std::vector<HttpRequest>& requests() const { return requests_; }

  // For code that makes its own transports; all of them share this script.
  std::function<std::unique_ptr<Transport>()> Factory() {
    return [this] { return std::make_unique<Client>(*this); };
  }

 private:
  class Client : public Transport {
   public:
    explicit Client(FakeTransport& owner) : owner_(owner) {}
    Result<HttpResponse> Send(const HttpRequest& request) override {
      owner_.requests_.push_back(request);
      auto it = owner_.answers_.find(request.url);
      if (it == owner_.answers_.end()) {
        return Status::SendFailed("connect to " + request.url + ": connection refused");
      }
      Result<HttpResponse> answer = it->second;
      if (answer.ok()) Deliver(request, *answer);
      return answer;
    }

    // The body, held to the ceiling, goes to the sink when there is one.
    static void Deliver(const HttpRequest& request, HttpResponse& response) {
      if (response.body.size() > request.max_body_bytes) {
        response.body.resize(request.max_body_bytes);
        if (response.body_status.ok()) {
          response.body_status =
              Status::ReadFailed("the answer is larger than " + SizeInWords(request.max_body_bytes));
        }
      }
      if (!request.body_sink) return;
      if (!response.body.empty()) {
        Status sunk = request.body_sink(response.body);
        if (!sunk.ok() && response.body_status.ok()) response.body_status = std::move(sunk);
      }
      response.body.clear();
    }

   private:
    FakeTransport& owner_;
  };

  std::map<std::string, Result<HttpResponse>> answers_;
  std::vector<HttpRequest> requests_;
};

}  // namespace zandrel::testing
