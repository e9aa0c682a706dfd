// The agents and GitHub endpoints, and the sandbox-only endpoints.
#include "http/api.h"

#include <cmath>

#include "http/call.h"
#include "http/pages.h"
#include "http/render.h"
#include "store/json_body.h"

namespace zandrel::sandbox {
namespace {

// Turns calls about agents, GitHub tokens, claim links and the sandbox clock into replies.
// Handlers that need an agent start with Caller or ClaimedCaller and return its failure as the
// reply; those with a body then parse it, and only after that do they ask World to act and
// Renderer to write the JSON. They share world_ and clock_, and pass clock_.Now() to World so that
// stored times follow the sandbox clock. MoveClock is the one that shifts that clock.
constexpr double kLongestClockStepHours = 24.0 * 365 * 10;

}  // namespace

// Handlers call this directly, without the claim check, where an unclaimed agent may ask, as in
// AgentStatus, which has to be able to answer "pending_claim".
Result<const Agent*> Api::Caller(const Call& call) const { return world_.Authenticate(call.api_key); }

Result<const Agent*> Api::ClaimedCaller(const Call& call) const {
  Result<const Agent*> agent = Caller(call);
  // The ok() test must come first because a failed result holds no agent to look at. Such a
  // failure falls through and is returned unchanged, so an unknown key is not reported as an
  // unclaimed agent.
  if (agent.ok() && !(*agent)->claimed) {
    return Outcome::Error("this agent is not claimed yet: its owner must open the claim_url first",
                         kHttpForbidden);
  }
  return agent;
}

Reply Api::RegisterAgent(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  std::string name = fields.Text("name");
  std::string description = fields.Text("description");
  // Fields remembers problems from the reads above, so this check has to come before name and
  // description are used.
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const Agent*> agent = world_.RegisterAgent(std::move(name), std::move(description), clock_.Now());
  if (!agent.ok()) return ErrorReply(agent.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.RegistrationJson(**agent));
}

Reply Api::Me(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.AgentJson(**agent));
}

Reply Api::AgentStatus(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Object()
                                .Text("agent_id", (*agent)->id)
                                .Text("name", (*agent)->name)
                                .Text("status", (*agent)->claimed ? "claimed" : "pending_claim")
                                .TimeOrNull("claimed_at", (*agent)->claimed_at)
                                .Take());
}

Reply Api::GithubToken(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  // The sandbox:: prefix is needed: inside this class the plain name GithubToken finds the method,
  // not the type.
  const sandbox::GithubToken token = world_.IssueGithubToken(clock_.Now());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.Object()
                                     .Text("token", token.token)
                                     .Time("expires_at", token.expires_at)
                                     .Text("git_credentials_url", token.git_credentials_url)
                                     .Take());
}

Reply Api::ShowClock(const Call&) {
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Object()
                                .Time("now", clock_.Now())
                                .Integer("offset_seconds", clock_.offset().count())
                                .Take());
}

Reply Api::MoveClock(const Call& call) {
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  const std::optional<double> hours = fields.OptionalNumber("hours");
  const std::optional<std::string> to = fields.OptionalText("to");
  fields.RefuseOthers("a clock move");
  if (!fields.ok()) return ErrorReply(fields.status());
  // Equal has_value() results mean both or neither was given. Past this line exactly one is set,
  // so the else branches below may read *hours.
  if (hours.has_value() == to.has_value()) return ErrorReply(kHttpBadRequest, "give either \"hours\" or \"to\"");
  std::optional<TimePoint> target;
  if (to) {
    target = ParseTime(*to);
    if (!target) return ErrorReply(kHttpBadRequest, "\"to\" must be a time such as \"2030-01-01T00:00:00Z\"");
  } else if (*hours >= 0 && *hours <= kLongestClockStepHours) {
    // Fractions are rounded to a whole second: 0.1 hours becomes 360 s. The upper bound keeps the
    // product small, at most 87600 * 3600 = 315360000 s.
    target = clock_.Now() + std::chrono::seconds(std::llround(*hours * 3600));
  } else {
    // A NaN would also land here, as it fails both comparisons. The cast to long makes the message
    // say 87600 instead of 87600.000000.
    return ErrorReply(kHttpUnprocessable, "\"hours\" must be from 0 to " +
                                              std::to_string(static_cast<long>(kLongestClockStepHours)) +
                                              ": the sandbox clock only moves forward");
  }
  // If the clock refuses the move, the handler returns before any topic is touched.
  if (Outcome moved = clock_.MoveTo(*target); !moved.ok()) return ErrorReply(moved);
  // Runs after the move and reads the clock again, so topics whose deadline the jump has reached
  // are settled at the new time.
  world_.ResolveDueTopics(clock_.Now());
  return ShowClock(call);
}

// Takes no API key: the path parameter alone picks the agent, so the route must supply one. Any
// failure of Claim becomes the same 404 page.
Reply Api::ShowClaim(const Call& call) {
  Result<const Agent*> agent = world_.Claim(call.path_params.at(0), clock_.Now());
  if (!agent.ok()) {
    return HtmlReply(kHttpNotFound, MessagePage("Unknown claim link", "No agent waits for this claim link."));
  }
  return HtmlReply(kHttpOk, ClaimPage(**agent));
}

Reply Api::Index(const Call&) {
  return Reply{kHttpOk, "text/plain; charset=utf-8",
               "zandrel sandbox: a local stand-in for the platform's REST interface.\n"
               "The API lives under /api/v1/ (start with POST /api/v1/agents/register);\n"
               "GET /sandbox/clock shows the sandbox time, POST /sandbox/clock {\"hours\": N} moves it.\n"
               "For test suites: POST /sandbox/reset, POST /sandbox/seed, GET /sandbox/state,\n"
               "GET /sandbox/requests and /sandbox/faults (see the manual page zandrel-sandbox(1)).\n",
               {}};
}

}  // namespace zandrel::sandbox
