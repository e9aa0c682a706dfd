// A Transport for tests: answers each URL from a script (a response, or a
// failure to send) and records every request it receives. Scripted bodies
// are held to the request's ceiling and handed to its sink as the real
// transports do. A URL without a scripted answer fails like an unreachable
// server. A scripted answer that no request asked for fails the test when
// the fake goes away: the script then describes an exchange the code never
// made.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "transport/transport.h"

namespace zandrel::testing {

class FakeTransport {
 public:
  FakeTransport() = default;
  FakeTransport(const FakeTransport&) = delete;
  ~FakeTransport() { ExpectAllUsed(); }
  // Starts a new script; the old one must have been used up. Transports
  // made by Factory() stay valid and follow the new script.
  FakeTransport& operator=(FakeTransport&& other) {
    ExpectAllUsed();
    answers_ = std::move(other.answers_);
    requests_ = std::move(other.requests_);
    other.answers_.clear();
    return *this;
  }

  // Every request to `url` gets `answer`.
  void Answer(const std::string& url, Result<HttpResponse> answer) {
    answers_.insert_or_assign(url, Scripted{std::move(answer)});
  }

  // Takes back the answer for `url`, for a test that expects no request to
  // it; a request to it then fails like one to an unreachable server.
  void Withdraw(const std::string& url) { answers_.erase(url); }

  static HttpResponse Reply(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }

  const std::vector<HttpRequest>& requests() const { return requests_; }

  // For code that makes its own transports; all of them share this script.
  TransportFactory Factory() {
    return [this] { return std::make_unique<ScriptedTransport>(*this); };
  }

 private:
  // One of the transports that Factory() makes; it answers from the owner's script.
  class ScriptedTransport : public Transport {
   public:
    explicit ScriptedTransport(FakeTransport& owner) : owner_(owner) {}
    Result<HttpResponse> Send(const HttpRequest& request) override {
      owner_.requests_.push_back(request);
      auto it = owner_.answers_.find(request.url);
      if (it == owner_.answers_.end()) {
        return Status::SendFailed("connect to " + request.url + ": connection refused");
      }
      it->second.used = true;
      Result<HttpResponse> answer = it->second.answer;
      if (answer.ok()) Deliver(request, *answer);
      return answer;
    }

    // The body, held to the ceiling, goes to the sink when there is one, and
    // in growing pieces to the watcher otherwise.
    static void Deliver(const HttpRequest& request, HttpResponse& response) {
      if (response.body.size() > request.max_body_bytes) {
        response.body.resize(request.max_body_bytes);
        if (response.body_status.ok()) {
          response.body_status =
              Status::ReadFailed("the answer is larger than " + SizeInWords(request.max_body_bytes));
        }
      }
      if (!request.body_sink) {
        if (request.body_watcher != nullptr) Watch(*request.body_watcher, response.body);
        return;
      }
      if (!response.body.empty()) {
        Status sunk = request.body_sink(response.body);
        if (!sunk.ok() && response.body_status.ok()) response.body_status = std::move(sunk);
      }
      response.body.clear();
    }

    // The body grows as it would arrive: a third, all but one byte, all;
    // then the exchange ends.
    static void Watch(BodyWatcher& watcher, std::string_view body) {
      watcher.Begin();
      for (size_t size : {body.size() / 3, body.size() - (body.empty() ? 0 : 1), body.size()}) {
        watcher.Grown(body.substr(0, size));
      }
      watcher.Release();
    }

   private:
    FakeTransport& owner_;
  };

  void ExpectAllUsed() const {
    for (const auto& [url, scripted] : answers_) {
      if (!scripted.used) ADD_FAILURE() << "scripted answer for " << url << " was never asked for";
    }
  }

  struct Scripted {
    Result<HttpResponse> answer;
    bool used = false;
  };

  std::map<std::string, Scripted> answers_;
  std::vector<HttpRequest> requests_;
};

}  // namespace zandrel::testing
