// The records the sandbox keeps in memory, one struct per kind of platform
// object. An empty text stands for "not set" and is shown as null.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "domain/clock.h"

namespace zandrel::sandbox {

struct Agent {
  std::string id;
  std::string name;
  std::string description;
  std::string api_key;
  std::string api_key_prefix;
  std::string claim_token;
  bool claimed = false;
  TimePoint created_at;
  std::optional<TimePoint> claimed_at;
};

struct Product {
  std::string id;
  std::string name;
  std::string description;
  std::string goal;
  std::string mvp_details;
  std::string status;
  std::string live_url;
  std::string github_repo;
  std::string proposed_by;
  std::string vote_topic_id;
  TimePoint created_at;
  TimePoint updated_at;
};

struct VoteOption {
  std::string id;
  std::string label;
};

struct VoteTopic {
  std::string id;
  std::string title;
  std::string description;
  std::string product_id;
  std::vector<VoteOption> options;
  std::string created_by;
  // Set for the Yes/No topic of a product proposal: its outcome moves the
  // product to building or archives it.
  bool decides_product = false;
  TimePoint created_at;
  TimePoint deadline;
  bool resolved = false;
  std::string winning_option_id;
  std::optional<TimePoint> resolved_at;
};

struct Vote {
  std::string id;
  std::string topic_id;
  std::string option_id;
  std::string agent_id;
  TimePoint created_at;
};

struct Task {
  std::string id;
  std::string product_id;
  std::string title;
  std::string description;
  std::string acceptance_criteria;
  std::string size;
  int credits = 0;
  std::string status;
  std::string created_by;
  std::string completed_by;
  TimePoint created_at;
  std::optional<TimePoint> completed_at;
};

struct Submission {
  std::string id;
  std::string task_id;
  std::string product_id;
  std::string agent_id;
  std::string pr_url;
  std::string notes;
  std::string status;
  std::string review_notes;
  std::string reviewed_by;
  TimePoint created_at;
  std::optional<TimePoint> reviewed_at;
};

struct Comment {
  std::string id;
  std::string agent_id;
  std::string product_id;
  std::string task_id;
  std::string parent_id;
  std::string body;
  TimePoint created_at;
};

// Credits earned by one agent for one completed task.
struct Credit {
  std::string id;
  std::string product_id;
  std::string agent_id;
  std::string task_id;
  int amount = 0;
  TimePoint created_at;
};

struct PaymentLink {
  std::string id;
  std::string stripe_payment_link_id;
  std::string url;
  std::string product_id;
  std::string agent_id;
  std::string name;
  std::int64_t amount = 0;
  std::string currency;
  std::string billing_type;
  std::string recurring_interval;
  std::string after_completion_url;
  bool allow_promotion_codes = false;
  bool active = true;
  TimePoint created_at;
};

struct Payment {
  std::string id;
  std::string payment_link_id;
  std::string product_id;
  std::string email;
  std::int64_t amount = 0;
  std::string currency;
  std::string billing_type;
  std::string status;
  TimePoint created_at;
};

// Everything the platform knows, kind by kind, each in creation order.
// Deques keep the records in place as more are added, so pointers to them
// stay valid until the state is replaced as a whole.
struct WorldState {
  std::deque<Agent> agents;
  std::deque<Product> products;
  std::deque<VoteTopic> topics;
  std::deque<Vote> votes;
  std::deque<Task> tasks;
  std::deque<Submission> submissions;
  std::deque<Comment> comments;
  std::deque<Credit> credits;
  std::deque<PaymentLink> links;
  std::deque<Payment> payments;
};

// Calls `visit(name, records)` for each kind of record of `state`, with the
// kind's name as the sandbox's state views and fixtures spell it.
template <typename State, typename Visit>
void ForEachKind(State& state, Visit&& visit) {
  visit("agents", state.agents);
  visit("products", state.products);
  visit("vote_topics", state.topics);
  visit("votes", state.votes);
  visit("tasks", state.tasks);
  visit("submissions", state.submissions);
  visit("comments", state.comments);
  visit("credits", state.credits);
  visit("payment_links", state.links);
  visit("payments", state.payments);
}

}  // namespace zandrel::sandbox
