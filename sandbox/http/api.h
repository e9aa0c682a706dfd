// The endpoint handlers. Each turns one call (path parameters, query, body,
// API key) into one reply, independent of the HTTP server: authentication
// and claim checks first, then the body, then the platform's rules. Every
// refusal is a JSON object {"error": "..."} with the matching status.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "domain/outcome.h"
#include "domain/clock.h"
#include "domain/world.h"

namespace zandrel::sandbox {

struct Call {
  std::vector<std::string> path_params;  // in the order of the route's pattern
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> form;  // fields of a form-encoded body
  std::string body;
  std::string api_key;  // from "Authorization: Bearer <key>"
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
};

Reply JsonReply(int status, const rapidjson::Value& value);
Reply ErrorReply(int status, std::string_view message);
Reply ErrorReply(const Status& status);

class Api {
 public:
  Api(Platform& platform, SandboxClock& clock) : platform_(platform), clock_(clock) {}

  Reply RegisterAgent(const Call& call);
  Reply Me(const Call& call);
  Reply AgentStatus(const Call& call);
  Reply GithubToken(const Call& call);

  Reply ListProducts(const Call& call);
  Reply CreateProduct(const Call& call);
  Reply GetProduct(const Call& call);
  Reply UpdateProduct(const Call& call);

  Reply ListTasks(const Call& call);
  Reply CreateTask(const Call& call);
  Reply GetTask(const Call& call);

  Reply ListSubmissions(const Call& call);
  Reply CreateSubmission(const Call& call);
  Reply ReviewSubmission(const Call& call);

  Reply ListComments(const Call& call);
  Reply CreateComment(const Call& call);

  Reply ListTopics(const Call& call);
  Reply CreateTopic(const Call& call);
  Reply GetTopic(const Call& call);
  Reply CastVote(const Call& call);

  Reply CheckPayment(const Call& call);
  Reply ListPaymentLinks(const Call& call);
  Reply CreatePaymentLink(const Call& call);
  Reply GetPaymentLink(const Call& call);

  // Sandbox-only: the clock, the claim page and the checkout pages.
  Reply ShowClock(const Call& call);
  Reply MoveClock(const Call& call);
  Reply ShowClaim(const Call& call);
  Reply ShowCheckout(const Call& call);
  Reply PayAtCheckout(const Call& call);
  Reply Index(const Call& call);

 private:
  // Any known agent (401 otherwise).
  Result<const Agent*> Caller(const Call& call) const;
  // A known agent that has been claimed (403 otherwise).
  Result<const Agent*> ClaimedCaller(const Call& call) const;

  Platform& platform_;
  SandboxClock& clock_;
};

}  // namespace zandrel::sandbox
