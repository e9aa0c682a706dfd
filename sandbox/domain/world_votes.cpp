// Vote topics, votes and their resolution. Deadlines are checked lazily:
// the sandbox calls ResolveDueTopics before it handles each request.
#include <algorithm>
#include <set>
#include <utility>

#include "domain/rules.h"
#include "domain/world.h"

namespace zandrel::sandbox {
namespace {

constexpr std::int64_t kDefaultDeadlineHours = 24;
// 8,760 hours, a year of 365 days; the limit itself is allowed.
constexpr std::int64_t kLongestDeadlineHours = 24 * 365;

}  // namespace

// Used for new topics and for fixtures. Labels are compared exactly, so "Yes" and "yes" are two
// different options.
Outcome CheckOptions(const std::vector<std::string>& options) {
  if (options.size() < 2) return Unacceptable("a topic needs at least two options");
  std::set<std::string_view> seen;
  for (const std::string& option : options) {
    if (option.empty()) return Unacceptable("options must not be empty texts");
    if (!seen.insert(option).second) return Unacceptable("options must differ: " + Quoted(option) + " repeats");
  }
  return Outcome::OK();
}

void World::ResolveDueTopics(TimePoint now) {
  for (VoteTopic& topic : state_.topics) {
    // A topic is due at the very moment of its deadline. CastVote closes at that same moment, so
    // no vote can arrive once a topic may be counted.
    if (!topic.resolved && topic.deadline <= now) Resolve(topic, now);
  }
}

// The option with the most votes wins at the deadline. A tie (no votes at all
// included) extends the deadline by an hour, as often as needed to move it
// past `now`: nobody could vote in the hours skipped, so the tie would stand.
void World::Resolve(VoteTopic& topic, TimePoint now) {
  const VoteOption* leader = nullptr;
  // Starting at -1 lets the first option lead even with no votes. Counts of 0 and 0 then give a
  // tie, and counts of 2, 2 and 3 give a tie that the third option clears again.
  int leading_count = -1;
  bool tied = false;
  for (const VoteOption& option : topic.options) {
    const int count = VoteCount(topic.id, option.id);
    if (count > leading_count) {
      leader = &option;
      leading_count = count;
      tied = false;
    } else if (count == leading_count) {
      tied = true;
    }
  }
  if (tied || leader == nullptr) {
    // With a deadline of 10:00 and a time of 12:30, two whole hours are late, and with the
    // extension the new deadline is 13:00. Rounding down keeps the deadline on its hourly steps
    // and still puts it after the present time.
    const auto hours_late = std::chrono::floor<std::chrono::hours>(now - topic.deadline);
    topic.deadline += hours_late + kTieExtension;
    Changed();
    return;
  }
  topic.resolved = true;
  topic.winning_option_id = leader->id;
  // The deadline is recorded rather than the present time, so the result does not depend on when
  // the next request happened to come in.
  topic.resolved_at = topic.deadline;
  Changed();
  if (!topic.decides_product) return;
  Product* product = MutableProduct(topic.product_id);
  // A product that has left "voting" by another way keeps its status.
  if (product == nullptr || product->status != "voting") return;
  // The label decides, not the position: anything but exactly "Yes" archives the product.
  product->status = leader->label == "Yes" ? "building" : "archived";
  product->updated_at = topic.deadline;
}

// The draft is checked in full before the topic is added, so a refusal leaves nothing behind.
Result<const VoteTopic*> World::CreateTopic(const Agent& by, TopicDraft draft, TimePoint now) {
  if (Outcome options = CheckOptions(draft.options); !options.ok()) return options;
  const std::int64_t hours = draft.deadline_hours.value_or(kDefaultDeadlineHours);
  if (hours < 1 || hours > kLongestDeadlineHours) {
    return Unacceptable("deadline_hours must be between 1 and " + std::to_string(kLongestDeadlineHours));
  }
  if (!draft.product_id.empty() && FindById(state_.products, draft.product_id) == nullptr) {
    return NotFound("product", draft.product_id);
  }

  VoteTopic& topic = state_.topics.emplace_back();
  topic.id = NewId();
  topic.title = std::move(draft.title);
  topic.description = std::move(draft.description);
  topic.product_id = std::move(draft.product_id);
  for (std::string& label : draft.options) topic.options.push_back({NewId(), std::move(label)});
  topic.created_by = by.id;
  topic.created_at = now;
  topic.deadline = now + std::chrono::hours(hours);
  return &topic;
}

std::vector<const VoteTopic*> World::Topics(std::string_view product_id,
                                               std::optional<bool> resolved) const {
  return Select(state_.topics, [&](const VoteTopic& topic) {
    // Without a value for resolved, open and resolved topics are both listed.
    return Passes(product_id, topic.product_id) && (!resolved || topic.resolved == *resolved);
  });
}

Result<const VoteTopic*> World::FindTopic(std::string_view id) const {
  const VoteTopic* topic = FindById(state_.topics, id);
  if (topic == nullptr) return NotFound("vote topic", id);
  return topic;
}

// Votes are counted afresh on each call, so there is no stored total to keep in step with
// state_.votes.
int World::VoteCount(std::string_view topic_id, std::string_view option_id) const {
  return static_cast<int>(std::count_if(state_.votes.begin(), state_.votes.end(), [&](const Vote& vote) {
    return vote.topic_id == topic_id && vote.option_id == option_id;
  }));
}

Result<const Vote*> World::CastVote(const Agent& by, std::string_view topic_id,
                                       std::string_view option_id, TimePoint now) {
  const VoteTopic* topic = FindById(state_.topics, topic_id);
  if (topic == nullptr) return NotFound("vote topic", topic_id);
  // The deadline is tested as well as the flag, so a topic that is due but not yet resolved takes
  // no more votes.
  if (topic->resolved || topic->deadline <= now) {
    return Conflict("voting on this topic has closed; its deadline was " + FormatTime(topic->deadline));
  }
  const bool known_option = std::any_of(topic->options.begin(), topic->options.end(),
                                        [&](const VoteOption& option) { return option.id == option_id; });
  if (!known_option) return Unacceptable(Quoted(option_id) + " is not an option of this topic");
  // A second vote is refused even for another option, so a vote cannot be changed.
  const bool voted = std::any_of(state_.votes.begin(), state_.votes.end(), [&](const Vote& vote) {
    return vote.topic_id == topic->id && vote.agent_id == by.id;
  });
  if (voted) return Conflict("this agent has already voted on this topic");

  return &state_.votes.emplace_back(Vote{NewId(), topic->id, std::string(option_id), by.id, now});
}

}  // namespace zandrel::sandbox
