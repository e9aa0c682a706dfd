// What the platform's operations take in: the drafts of new records, the
// changes asked of a product, a review's decision and an access question,
// each as the caller gave it, before any rule has checked it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::sandbox {

struct ProductDraft {
  std::string name;
  std::string description;
  std::string goal;
  std::string mvp_details;
};

struct ProductChanges {
  std::optional<std::string> status;
  std::optional<std::string> live_url;
  std::optional<std::string> github_repo;
};

struct TaskDraft {
  std::string product_id;
  std::string title;
  std::string description;
  std::string acceptance_criteria;
  std::optional<std::string> size;  // medium when not given
};

struct SubmissionDraft {
  std::string task_id;
  std::string pr_url;
  std::string notes;
};

struct ReviewDecision {
  std::string status;
  std::string review_notes;
};

struct CommentDraft {
  std::string body;
  std::string product_id;
  std::string task_id;
  std::string parent_id;
};

struct TopicDraft {
  std::string title;
  std::string description;
  std::string product_id;
  std::vector<std::string> options;
  std::optional<std::int64_t> deadline_hours;  // 24 when not given
};

struct LinkDraft {
  std::string product_id;
  std::string name;
  std::int64_t amount = 0;
  std::optional<std::string> currency;      // usd when not given
  std::optional<std::string> billing_type;  // one_time when not given
  std::string recurring_interval;
  std::string after_completion_url;
  bool allow_promotion_codes = false;
};

struct AccessQuery {
  std::string product_id;
  std::string email;
  std::string payment_link_id;  // ours or the plink_ one; empty for any link
};

}  // namespace zandrel::sandbox
