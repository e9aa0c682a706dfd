// Endpoints for vote topics and votes.
#include <array>

#include "http/api.h"
#include "http/call.h"
#include "http/render.h"
#include "store/json_body.h"

namespace zandrel::sandbox {
namespace {

// Lists, creates and shows vote topics and records votes. Reading needs a known agent, while
// creating a topic or voting needs a claimed one. Handlers check the request's form and leave the
// voting rules to World, passing the sandbox time along when a topic or vote is created. This
// array holds the values ListTopics accepts for its resolved filter.
constexpr std::array<std::string_view, 2> kResolvedFilter = {"true", "false"};

}  // namespace

Reply Api::ListTopics(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string resolved = QueryValue(call, "resolved");
  // Must run before the conversion below, which would otherwise read a word such as "maybe" as
  // false.
  if (Outcome filter = CheckFilter("resolved", resolved, kResolvedFilter); !filter.ok()) return ErrorReply(filter);
  // Has three states: unset lists open and resolved topics alike, true only resolved ones, false
  // only open ones.
  std::optional<bool> wanted;
  if (!resolved.empty()) wanted = resolved == "true";
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Array(world_.Topics(QueryValue(call, "product_id"), wanted),
                                         [&](const VoteTopic& topic) { return render.TopicJson(topic); }));
}

Reply Api::CreateTopic(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // deadline_hours stays optional so that World can choose the default. The order follows the
  // members of TopicDraft.
  TopicDraft draft{fields.Text("title"), fields.OptionalText("description").value_or(""),
                   fields.OptionalText("product_id").value_or(""), fields.TextList("options"),
                   fields.OptionalInteger("deadline_hours")};
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const VoteTopic*> topic = world_.CreateTopic(**agent, std::move(draft), clock_.Now());
  if (!topic.ok()) return ErrorReply(topic.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.TopicJson(**topic));
}

Reply Api::GetTopic(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<const VoteTopic*> topic = world_.FindTopic(call.path_params.at(0));
  if (!topic.ok()) return ErrorReply(topic.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.TopicJson(**topic));
}

Reply Api::CastVote(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  const std::string option_id = fields.Text("option_id");
  if (!fields.ok()) return ErrorReply(fields.status());

  // The topic comes from the path and the option from the body, so they may not belong together;
  // World refuses an option of another topic.
  Result<const Vote*> vote = world_.CastVote(**agent, call.path_params.at(0), option_id, clock_.Now());
  if (!vote.ok()) return ErrorReply(vote.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.VoteJson(**vote));
}

}  // namespace zandrel::sandbox
