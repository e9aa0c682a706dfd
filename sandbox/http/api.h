// The endpoint handlers. Each turns one call (path parameters, query, body,
// API key) into one reply, independent of the HTTP server: authentication
// and claim checks first, then the body, then the platform's rules.
#pragma once

#include "domain/clock.h"
#include "domain/outcome.h"
#include "domain/world.h"
#include "http/call.h"

namespace zandrel::sandbox {

class Api {
 public:
  Api(World& world, SandboxClock& clock) : world_(world), clock_(clock) {}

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

  World& world_;
  SandboxClock& clock_;
};

}  // namespace zandrel::sandbox
