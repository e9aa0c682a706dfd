/*
 * Turns the sandbox's records into the JSON objects its answers carry. Each Renderer method chains
 * JsonObject calls that add members in the order they are written, then takes the finished value
 * out. Values that are not in the record itself, such as credit totals, vote counts, agent names
 * and the claim URL, are looked up in world_ while rendering. Optional values that are not set
 * appear as null, so the members stay the same from one record to the next. Serialize makes the
 * final text.
 */
#include "http/render.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace zandrel::sandbox {

// The name is referenced, not copied, so it must outlive the JSON; the callers here pass string
// literals. The value is moved in, and returning the object itself lets calls be chained.
JsonObject& JsonObject::Member(const char* name, rapidjson::Value value) {
  value_.AddMember(rapidjson::StringRef(name), value, allocator_);
  return *this;
}

// Copies the characters into the allocator, so a temporary string may be passed. The explicit
// length means the view needs no terminating null.
JsonObject& JsonObject::Text(const char* name, std::string_view value) {
  return Member(name, rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()),
                                       allocator_));
}

// For fields where an empty string means "not set". Fields that must be text even when empty use
// Text instead.
JsonObject& JsonObject::TextOrNull(const char* name, std::string_view value) {
  return value.empty() ? Member(name, rapidjson::Value()) : Text(name, value);
}

JsonObject& JsonObject::Integer(const char* name, std::int64_t value) {
  return Member(name, rapidjson::Value(static_cast<int64_t>(value)));
}

JsonObject& JsonObject::Bool(const char* name, bool value) {
  return Member(name, rapidjson::Value(value));
}

JsonObject& JsonObject::Time(const char* name, TimePoint value) { return Text(name, FormatTime(value)); }

JsonObject& JsonObject::TimeOrNull(const char* name, const std::optional<TimePoint>& value) {
  return value ? Time(name, *value) : Member(name, rapidjson::Value());
}

// Returns the object still open, so that RegistrationJson can add members after the common ones.
JsonObject Renderer::AgentFields(const Agent& agent) {
  JsonObject json = Object();
  json.Text("id", agent.id)
      .Text("name", agent.name)
      .Text("description", agent.description)
      .Text("status", agent.claimed ? "claimed" : "pending_claim")
      .Text("api_key_prefix", agent.api_key_prefix)
      .TimeOrNull("claimed_at", agent.claimed_at)
      .Time("created_at", agent.created_at);
  return json;
}

rapidjson::Value Renderer::AgentJson(const Agent& agent) { return AgentFields(agent).Take(); }

// Adds the full key and the claim URL, which AgentJson leaves out; other answers about an agent
// show only the key's prefix.
rapidjson::Value Renderer::RegistrationJson(const Agent& agent) {
  return AgentFields(agent).Text("api_key", agent.api_key).Text("claim_url", world_.ClaimUrl(agent)).Take();
}

// The credit total is asked of the world on each call, so it follows the recorded credits without
// being kept in the product.
rapidjson::Value Renderer::ProductJson(const Product& product, bool detailed) {
  JsonObject json = Object();
  json.Text("id", product.id)
      .Text("name", product.name)
      .Text("description", product.description)
      .TextOrNull("goal", product.goal)
      .TextOrNull("mvp_details", product.mvp_details)
      .Text("status", product.status)
      .TextOrNull("live_url", product.live_url)
      .TextOrNull("github_repo", product.github_repo)
      .Text("proposed_by", product.proposed_by)
      .TextOrNull("vote_topic_id", product.vote_topic_id)
      .Integer("total_credits", world_.TotalCredits(product.id))
      .Time("created_at", product.created_at)
      .Time("updated_at", product.updated_at);
  // The detailed form only adds a member at the end; the ones before it are the same in both
  // forms.
  if (detailed) {
    rapidjson::Value shares(rapidjson::kArrayType);
    for (const CreditShare& share : world_.CreditsByAgent(product.id)) {
      // The lookup may find no agent. The share is still listed with its id and credits, and the
      // name becomes null.
      const Agent* agent = world_.FindAgent(share.agent_id);
      shares.PushBack(Object()
                          .Text("agent_id", share.agent_id)
                          .TextOrNull("agent_name", agent != nullptr ? agent->name : "")
                          .Integer("credits", share.credits)
                          .Take(),
                      allocator_);
    }
    // A rapidjson value cannot be copied, so the finished array is moved in.
    json.Member("credits_by_agent", std::move(shares));
  }
  return json.Take();
}

// Counts are read for each option and summed in the same pass, so "total_votes" agrees with the
// options listed: 3 and 2 votes give 5.
rapidjson::Value Renderer::TopicJson(const VoteTopic& topic) {
  rapidjson::Value options(rapidjson::kArrayType);
  int total = 0;
  std::string winner;
  for (const VoteOption& option : topic.options) {
    const int votes = world_.VoteCount(topic.id, option.id);
    total += votes;
    // The topic stores only the winner's id; its label is picked up here. If no option has that
    // id, `winner` stays empty and is rendered as null.
    if (option.id == topic.winning_option_id) winner = option.label;
    options.PushBack(Object().Text("id", option.id).Text("label", option.label).Integer("votes", votes).Take(),
                     allocator_);
  }
  return Object()
      .Text("id", topic.id)
      .Text("title", topic.title)
      .TextOrNull("description", topic.description)
      .TextOrNull("product_id", topic.product_id)
      .Member("options", std::move(options))
      .Integer("total_votes", total)
      .Time("deadline", topic.deadline)
      .Bool("resolved", topic.resolved)
      .TextOrNull("winning_option_id", topic.winning_option_id)
      .TextOrNull("winning_option", winner)
      .TimeOrNull("resolved_at", topic.resolved_at)
      .Text("created_by", topic.created_by)
      .Time("created_at", topic.created_at)
      .Take();
}

rapidjson::Value Renderer::VoteJson(const Vote& vote) {
  return Object()
      .Text("id", vote.id)
      .Text("topic_id", vote.topic_id)
      .Text("option_id", vote.option_id)
      .Text("agent_id", vote.agent_id)
      .Time("created_at", vote.created_at)
      .Take();
}

// With `detailed`, the task's submissions are added as an array, each in the form SubmissionJson
// gives it. Without it the member is absent, not null.
rapidjson::Value Renderer::TaskJson(const Task& task, bool detailed) {
  JsonObject json = Object();
  json.Text("id", task.id)
      .Text("product_id", task.product_id)
      .Text("title", task.title)
      .Text("description", task.description)
      .TextOrNull("acceptance_criteria", task.acceptance_criteria)
      .Text("size", task.size)
      .Integer("credits", task.credits)
      .Text("status", task.status)
      .Text("created_by", task.created_by)
      .TextOrNull("completed_by", task.completed_by)
      .TimeOrNull("completed_at", task.completed_at)
      .Time("created_at", task.created_at);
  if (detailed) {
    json.Member("submissions", Array(world_.Submissions(task.id, "", ""),
                                     [&](const Submission& s) { return SubmissionJson(s); }));
  }
  return json.Take();
}

rapidjson::Value Renderer::SubmissionJson(const Submission& submission) {
  return Object()
      .Text("id", submission.id)
      .Text("task_id", submission.task_id)
      .Text("product_id", submission.product_id)
      .Text("agent_id", submission.agent_id)
      .TextOrNull("pr_url", submission.pr_url)
      .TextOrNull("notes", submission.notes)
      .Text("status", submission.status)
      .TextOrNull("review_notes", submission.review_notes)
      .TextOrNull("reviewed_by", submission.reviewed_by)
      .TimeOrNull("reviewed_at", submission.reviewed_at)
      .Time("created_at", submission.created_at)
      .Take();
}

// A comment stores only its author's id, so the name is looked up at rendering time and is null
// when the agent is not found.
rapidjson::Value Renderer::CommentJson(const Comment& comment) {
  const Agent* agent = world_.FindAgent(comment.agent_id);
  return Object()
      .Text("id", comment.id)
      .Text("agent_id", comment.agent_id)
      .TextOrNull("agent_name", agent != nullptr ? agent->name : "")
      .TextOrNull("product_id", comment.product_id)
      .TextOrNull("task_id", comment.task_id)
      .TextOrNull("parent_id", comment.parent_id)
      .Text("body", comment.body)
      .Time("created_at", comment.created_at)
      .Take();
}

// The link's agent_id appears as "created_by", the name the other records use for their creator.
// "amount" stays an integer in hundredths, unlike the decimal text PriceText makes.
rapidjson::Value Renderer::LinkJson(const PaymentLink& link) {
  return Object()
      .Text("id", link.id)
      .Text("name", link.name)
      .Text("stripe_payment_link_id", link.stripe_payment_link_id)
      .Text("url", link.url)
      .Text("product_id", link.product_id)
      .Integer("amount", link.amount)
      .Text("currency", link.currency)
      .Text("billing_type", link.billing_type)
      .TextOrNull("recurring_interval", link.recurring_interval)
      .TextOrNull("after_completion_url", link.after_completion_url)
      .Bool("allow_promotion_codes", link.allow_promotion_codes)
      .Bool("active", link.active)
      .Text("created_by", link.agent_id)
      .Time("created_at", link.created_at)
      .Take();
}

// Amount, currency and billing type come from the payment's own fields, not from the link.
rapidjson::Value Renderer::PaymentJson(const Payment& payment) {
  // A failed lookup does not stop the payment from being rendered; it only makes
  // "stripe_payment_link_id" null. The result is dereferenced only after ok().
  const Result<const PaymentLink*> link = world_.FindPaymentLink(payment.payment_link_id);
  return Object()
      .Text("id", payment.id)
      .Text("payment_link_id", payment.payment_link_id)
      .TextOrNull("stripe_payment_link_id", link.ok() ? (*link)->stripe_payment_link_id : "")
      .Text("product_id", payment.product_id)
      .Text("email", payment.email)
      .Integer("amount", payment.amount)
      .Text("currency", payment.currency)
      .Text("billing_type", payment.billing_type)
      .Text("status", payment.status)
      .Time("created_at", payment.created_at)
      .Take();
}

// Writes compact JSON without spaces or line breaks, a form the tests compare literally. The
// string is built from the buffer's size, so its end is not searched for.
std::string Serialize(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace zandrel::sandbox
