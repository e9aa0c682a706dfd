// Fixtures: records added as a whole, with what they leave out filled in and
// every rule that the endpoints enforce checked on the combined state, so
// that a fixture can only produce a state the endpoints could have made.
#include <set>
#include <utility>

#include "domain/rules.h"
#include "domain/world.h"

namespace zandrel::sandbox {
namespace {

// Applied to a fixture topic without a deadline, counted from its created_at.
constexpr auto kDefaultTopicTime = std::chrono::hours(24);

// Problems in a fixture are reported as a bad request that names the kind and id of the record, so
// that its writer can find it.
Outcome Broken(std::string_view kind, std::string_view id, std::string_view problem) {
  return Outcome::Error(std::string(kind) + " " + Quoted(id) + ": " + std::string(problem), kHttpBadRequest);
}

// `id` names an existing record of `records`, or is empty where `optional`.
template <typename T>
bool Names(const std::deque<T>& records, std::string_view id, bool optional = false) {
  // An empty id is never looked up: it passes where the reference is optional and fails where it
  // is required.
  return id.empty() ? optional : FindById(records, id) != nullptr;
}

// Every record has an id of its own within its kind.
Outcome CheckIds(const WorldState& state) {
  Outcome status;
  ForEachKind(state, [&](const char* kind, const auto& records) {
    // The set is made anew for each kind, so a product and a task may share an id. It holds views
    // into the records, which stay unchanged during the check.
    std::set<std::string_view> seen;
    for (const auto& record : records) {
      // The callback cannot stop the walk over the kinds, so the test of status.ok() comes first:
      // it keeps the first problem found from being overwritten by a later one.
      if (status.ok() && !seen.insert(record.id).second) status = Broken(kind, record.id, "the id repeats");
    }
  });
  return status;
}

// Products and topics may refer to each other. That works in either order because the checks run
// when the records of all kinds are already in place.
Outcome CheckAgentsAndProducts(const WorldState& state) {
  std::set<std::string_view> keys;
  for (const Agent& agent : state.agents) {
    if (agent.name.empty()) return Broken("agent", agent.id, "needs a name");
    if (!keys.insert(agent.api_key).second) return Broken("agent", agent.id, "its api_key is another agent's");
  }
  for (const Product& product : state.products) {
    if (product.name.empty()) return Broken("product", product.id, "needs a name");
    if (!IsOneOf(kProductStatuses, product.status)) {
      return Broken("product", product.id, "status must be " + ListChoices(kProductStatuses));
    }
    if (!Names(state.agents, product.proposed_by)) {
      return Broken("product", product.id, "proposed_by must name an agent");
    }
    if (!Names(state.topics, product.vote_topic_id, true)) {
      return Broken("product", product.id, "vote_topic_id names no vote topic");
    }
  }
  return Outcome::OK();
}

// Topics are checked before votes, so the vote loop can rely on each topic having valid options.
Outcome CheckVotes(const WorldState& state) {
  for (const VoteTopic& topic : state.topics) {
    if (topic.title.empty()) return Broken("vote topic", topic.id, "needs a title");
    std::vector<std::string> labels;
    for (const VoteOption& option : topic.options) labels.push_back(option.label);
    // Labels go through the same function as in CreateTopic, and its message is wrapped with the
    // topic's id.
    if (Outcome options = CheckOptions(labels); !options.ok()) return Broken("vote topic", topic.id, options.message());
    if (!Names(state.products, topic.product_id, true)) {
      return Broken("vote topic", topic.id, "product_id names no product");
    }
    if (!Names(state.agents, topic.created_by)) return Broken("vote topic", topic.id, "created_by must name an agent");
    const bool winner_known = std::any_of(topic.options.begin(), topic.options.end(),
                                          [&](const VoteOption& o) { return o.id == topic.winning_option_id; });
    // An empty winning_option_id is accepted, since an open topic has no winner yet.
    if (!topic.winning_option_id.empty() && !winner_known) {
      return Broken("vote topic", topic.id, "winning_option_id is none of its options");
    }
  }
  // The pair is the key, as in CastVote's rule of one vote per agent and topic: agent a may vote
  // on topics t1 and t2, but a second vote by a on t1 is refused.
  std::set<std::pair<std::string_view, std::string_view>> voters;
  for (const Vote& vote : state.votes) {
    const VoteTopic* topic = FindById(state.topics, vote.topic_id);
    if (topic == nullptr) return Broken("vote", vote.id, "topic_id names no vote topic");
    const bool option_known = std::any_of(topic->options.begin(), topic->options.end(),
                                          [&](const VoteOption& o) { return o.id == vote.option_id; });
    if (!option_known) return Broken("vote", vote.id, "option_id is not an option of its topic");
    if (!Names(state.agents, vote.agent_id)) return Broken("vote", vote.id, "agent_id must name an agent");
    if (!voters.emplace(vote.topic_id, vote.agent_id).second) {
      return Broken("vote", vote.id, "the agent has already voted on this topic");
    }
  }
  return Outcome::OK();
}

// Tasks come first because submissions, comments and credits refer to them. References that stay
// empty until something happens, such as completed_by and reviewed_by, are optional, while the
// author of a record is required.
Outcome CheckWork(const WorldState& state) {
  for (const Task& task : state.tasks) {
    if (task.title.empty()) return Broken("task", task.id, "needs a title");
    if (!Names(state.products, task.product_id)) return Broken("task", task.id, "product_id names no product");
    if (!IsOneOf(kTaskSizes, task.size)) return Broken("task", task.id, "size must be " + ListChoices(kTaskSizes));
    if (!IsOneOf(kTaskStatuses, task.status)) {
      return Broken("task", task.id, "status must be " + ListChoices(kTaskStatuses));
    }
    if (!Names(state.agents, task.created_by)) return Broken("task", task.id, "created_by must name an agent");
    if (!Names(state.agents, task.completed_by, true)) return Broken("task", task.id, "completed_by names no agent");
  }
  for (const Submission& submission : state.submissions) {
    if (!Names(state.tasks, submission.task_id)) return Broken("submission", submission.id, "task_id names no task");
    if (!Names(state.agents, submission.agent_id)) {
      return Broken("submission", submission.id, "agent_id must name an agent");
    }
    if (!IsOneOf(kSubmissionStatuses, submission.status)) {
      return Broken("submission", submission.id, "status must be " + ListChoices(kSubmissionStatuses));
    }
    if (!Names(state.agents, submission.reviewed_by, true)) {
      return Broken("submission", submission.id, "reviewed_by names no agent");
    }
  }
  for (const Comment& comment : state.comments) {
    if (comment.body.empty()) return Broken("comment", comment.id, "needs a body");
    if (!Names(state.agents, comment.agent_id)) return Broken("comment", comment.id, "agent_id must name an agent");
    if (!Names(state.products, comment.product_id)) {
      return Broken("comment", comment.id, "product_id (or a task_id) must name a product");
    }
    const Task* task = FindById(state.tasks, comment.task_id);
    // A comment without a task passes. One with a task must name the product of that task, so a
    // comment cannot sit on one product and on a task of another.
    if (!comment.task_id.empty() && (task == nullptr || task->product_id != comment.product_id)) {
      return Broken("comment", comment.id, "task_id names no task of its product");
    }
    if (!Names(state.comments, comment.parent_id, true)) {
      return Broken("comment", comment.id, "parent_id names no comment");
    }
  }
  for (const Credit& credit : state.credits) {
    if (!Names(state.products, credit.product_id)) return Broken("credit", credit.id, "product_id names no product");
    if (!Names(state.agents, credit.agent_id)) return Broken("credit", credit.id, "agent_id must name an agent");
    if (!Names(state.tasks, credit.task_id, true)) return Broken("credit", credit.id, "task_id names no task");
  }
  return Outcome::OK();
}

Outcome CheckPayments(const WorldState& state) {
  std::set<std::string_view> stripe_ids;
  for (const PaymentLink& link : state.links) {
    if (link.name.empty()) return Broken("payment link", link.id, "needs a name");
    if (!Names(state.products, link.product_id)) return Broken("payment link", link.id, "product_id names no product");
    if (!Names(state.agents, link.agent_id)) return Broken("payment link", link.id, "agent_id must name an agent");
    // CheckPrice takes a draft, so one is made with just the two fields it reads. Currency and
    // billing type were filled in by Seed and are passed beside it.
    LinkDraft draft;
    draft.amount = link.amount;
    draft.recurring_interval = link.recurring_interval;
    if (Outcome price = CheckPrice(draft, link.currency, link.billing_type); !price.ok()) {
      return Broken("payment link", link.id, price.message());
    }
    // FindPaymentLinkByStripeId returns the first match, so a repeated id would make the later
    // link unreachable at checkout.
    if (!stripe_ids.insert(link.stripe_payment_link_id).second) {
      return Broken("payment link", link.id, "its stripe_payment_link_id is another link's");
    }
  }
  for (const Payment& payment : state.payments) {
    if (!Names(state.links, payment.payment_link_id)) {
      return Broken("payment", payment.id, "payment_link_id names no payment link");
    }
    if (payment.email.empty()) return Broken("payment", payment.id, "needs an email");
  }
  return Outcome::OK();
}

}  // namespace

// Works in four steps: save the present state, append the fixture, fill in the gaps of the new
// records, then check old and new records together. A failed check puts the saved state back, so a
// fixture is taken whole or not at all.
Outcome World::Seed(WorldState fixture, TimePoint now) {
  // This copy serves twice: to undo a refused fixture, and to tell from its sizes where the added
  // records begin.
  WorldState before = state_;
  // The id counter and the revision are not part of state_, so the copy above does not cover them.
  const std::uint64_t counter = ids_.counter();
  const std::uint64_t revision = revision_;
  // The fixture's own ids are in place before any is made up, so that a
  // made-up id never repeats one of them.
  const auto append = [](auto& to, auto& from) {
    for (auto& record : from) to.push_back(std::move(record));
  };
  append(state_.agents, fixture.agents);
  append(state_.products, fixture.products);
  append(state_.topics, fixture.topics);
  append(state_.votes, fixture.votes);
  append(state_.tasks, fixture.tasks);
  append(state_.submissions, fixture.submissions);
  append(state_.comments, fixture.comments);
  append(state_.credits, fixture.credits);
  append(state_.links, fixture.links);
  append(state_.payments, fixture.payments);
  const auto added = [](auto& records, const auto& old) {
    // With three old records and two new ones, the range starts at index 3 and holds the last two,
    // so filling in never alters a record that was there before. The loops below must not append
    // to the deque they walk, as that would invalidate its iterators.
    return std::ranges::subrange(records.begin() + static_cast<std::ptrdiff_t>(old.size()), records.end());
  };

  // The order of these loops matters. Topics, tasks and links take their author from a product,
  // credits take their amount from a finished task, and payments copy the defaults given to links,
  // so the source must be filled in first.
  for (Agent& agent : added(state_.agents, before.agents)) {
    if (agent.id.empty()) agent.id = NewId();
    if (agent.api_key.empty()) agent.api_key = NewSecret("zdr_", 40);
    // The prefix is derived from the key even if the fixture gives one. A key shorter than 12
    // characters becomes its own prefix.
    agent.api_key_prefix = agent.api_key.substr(0, 12);
    if (agent.claim_token.empty()) agent.claim_token = NewSecret("", 32);
    // These two lines keep the flag and the time in step: a claimed agent gets a time if it has
    // none, and an unclaimed one loses any it came with.
    if (agent.claimed && !agent.claimed_at) agent.claimed_at = now;
    if (!agent.claimed) agent.claimed_at.reset();
  }
  for (Product& product : added(state_.products, before.products)) {
    if (product.id.empty()) product.id = NewId();
    if (product.status.empty()) product.status = "building";
  }
  for (VoteTopic& topic : added(state_.topics, before.topics)) {
    if (topic.id.empty()) topic.id = NewId();
    for (VoteOption& option : topic.options) {
      if (option.id.empty()) option.id = NewId();
    }
    const Product* product = FindById(state_.products, topic.product_id);
    // The topic's author defaults to the proposer of its product. Without a product the field
    // stays empty and CheckVotes refuses the topic.
    if (topic.created_by.empty() && product != nullptr) topic.created_by = product->proposed_by;
    // The epoch stands for a deadline left out. A topic created at 09:00 then closes at 09:00 the
    // next day.
    if (topic.deadline == TimePoint{}) topic.deadline = topic.created_at + kDefaultTopicTime;
  }
  for (Vote& vote : added(state_.votes, before.votes)) {
    if (vote.id.empty()) vote.id = NewId();
  }
  for (Task& task : added(state_.tasks, before.tasks)) {
    if (task.id.empty()) task.id = NewId();
    if (task.size.empty()) task.size = "medium";
    // Credits follow from the size, whatever the fixture says, so the default size has to be set
    // first.
    task.credits = CreditsForSize(task.size);
    if (task.status.empty()) task.status = "open";
    const Product* product = FindById(state_.products, task.product_id);
    if (task.created_by.empty() && product != nullptr) task.created_by = product->proposed_by;
  }
  for (Submission& submission : added(state_.submissions, before.submissions)) {
    if (submission.id.empty()) submission.id = NewId();
    // The product is taken from the task, replacing any value in the fixture. With an unknown task
    // it is left alone, and CheckWork then reports the task.
    if (const Task* task = FindById(state_.tasks, submission.task_id)) submission.product_id = task->product_id;
    if (submission.status.empty()) submission.status = "pending";
  }
  for (Comment& comment : added(state_.comments, before.comments)) {
    if (comment.id.empty()) comment.id = NewId();
    const Task* task = FindById(state_.tasks, comment.task_id);
    // Unlike for submissions, a product given in the fixture is kept here. If it contradicts the
    // task, CheckWork refuses the comment.
    if (comment.product_id.empty() && task != nullptr) comment.product_id = task->product_id;
  }
  for (Credit& credit : added(state_.credits, before.credits)) {
    if (credit.id.empty()) credit.id = NewId();
    const Task* task = FindById(state_.tasks, credit.task_id);
    // Zero counts as left out. The task's credits were worked out in the loop over tasks above.
    if (credit.amount == 0 && task != nullptr) credit.amount = task->credits;
  }
  for (PaymentLink& link : added(state_.links, before.links)) {
    if (link.id.empty()) link.id = NewId();
    if (link.stripe_payment_link_id.empty()) link.stripe_payment_link_id = NewSecret("plink_", 24);
    // The address is rebuilt from the current base address and the id, so a url in the fixture has
    // no effect.
    link.url = public_base_url_ + "/checkout/" + link.stripe_payment_link_id;
    link.currency = Lowered(link.currency.empty() ? "usd" : link.currency);
    if (link.billing_type.empty()) link.billing_type = "one_time";
    const Product* product = FindById(state_.products, link.product_id);
    if (link.agent_id.empty() && product != nullptr) link.agent_id = product->proposed_by;
  }
  for (Payment& payment : added(state_.payments, before.payments)) {
    if (payment.id.empty()) payment.id = NewId();
    payment.email = Lowered(payment.email);
    if (payment.status.empty()) payment.status = "completed";
    if (const PaymentLink* link = FindById(state_.links, payment.payment_link_id)) {
      // The product is overwritten from the link, while amount, currency and billing type are
      // copied only where they are missing, so a fixture can hold a payment made at another price
      // than the link now has.
      payment.product_id = link->product_id;
      if (payment.amount == 0) payment.amount = link->amount;
      if (payment.currency.empty()) payment.currency = link->currency;
      if (payment.billing_type.empty()) payment.billing_type = link->billing_type;
    }
  }

  // The ids are checked first because the later checks look records up by id, which is ambiguous
  // while one repeats. Each check sees the combined state, so a clash between a new record and an
  // old one is found too.
  for (const auto check : {CheckIds, CheckAgentsAndProducts, CheckVotes, CheckWork, CheckPayments}) {
    Outcome status = check(state_);
    if (status.ok()) continue;
    // The saved state is moved from, which is fine because the function returns on this path and
    // the loop never comes back here.
    state_ = std::move(before);
    ids_.set_counter(counter);
    revision_ = revision;
    return status;
  }
  // Reached only after the five checks have passed, so a refused fixture does not count as a
  // change.
  Changed();
  return Outcome::OK();
}

}  // namespace zandrel::sandbox
