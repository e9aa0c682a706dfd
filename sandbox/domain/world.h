// The World: the state of the platform that the sandbox stands in for, and
// its business rules, held in memory. Every operation checks all its rules
// before it changes anything; a refusal is an Outcome whose code is the
// HTTP status to answer with (404 unknown object, 409 a state that forbids
// the operation, 422 an unacceptable value). Objects live in deques, so the
// pointers handed out stay valid while the World does.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/clock.h"
#include "domain/drafts.h"
#include "domain/ids.h"
#include "domain/model.h"
#include "domain/outcome.h"

namespace zandrel::sandbox {

inline constexpr std::array<std::string_view, 5> kProductStatuses = {"proposed", "voting", "building",
                                                                     "live", "archived"};
inline constexpr std::array<std::string_view, 3> kTaskSizes = {"small", "medium", "large"};
inline constexpr std::array<std::string_view, 2> kTaskStatuses = {"open", "completed"};
inline constexpr std::array<std::string_view, 3> kSubmissionStatuses = {"pending", "accepted",
                                                                        "rejected"};
inline constexpr auto kProposalVoteTime = std::chrono::hours(48);
inline constexpr auto kTieExtension = std::chrono::hours(1);
inline constexpr auto kGithubTokenLifetime = std::chrono::hours(1);
inline constexpr std::string_view kGitHost = "git.sandbox.invalid";

// Credits of a task by size: small 1, medium 2, large 3; 0 for another size.
inline int CreditsForSize(std::string_view size) {
  for (std::size_t i = 0; i < kTaskSizes.size(); ++i) {
    if (kTaskSizes[i] == size) return static_cast<int>(i) + 1;
  }
  return 0;
}

struct Proposal {
  const Product* product;
  const VoteTopic* topic;
};

struct Access {
  bool has_access = false;
  const PaymentLink* link = nullptr;  // the link asked about, if any
  std::vector<const Payment*> payments;
};

struct GithubToken {
  std::string token;
  TimePoint expires_at;
  std::string git_credentials_url;
};

struct CreditShare {
  std::string agent_id;
  int credits = 0;
};

class World {
 public:
  // Where the sandbox can be reached, e.g. "http://127.0.0.1:8787"; claim
  // and checkout URLs begin with it.
  void SetPublicBaseUrl(std::string url);
  // Newly registered agents start claimed.
  void SetAutoClaim(bool auto_claim) { auto_claim_ = auto_claim; }

  // The whole state and the id counter, to save and restore it.
  const WorldState& state() const { return state_; }
  std::uint64_t id_counter() const { return ids_.counter(); }
  void Restore(WorldState state, std::uint64_t id_counter);
  // Grows with every change of the state or the id counter, so that the
  // caller can tell whether a request changed anything.
  std::uint64_t revision() const { return revision_; }
  // Adds the records of a fixture: fills in what it leaves out (ids, keys,
  // times) and checks every rule first; on a broken rule nothing is added
  // and the Outcome (400) names the record.
  Outcome Seed(WorldState fixture, TimePoint now);
  std::string ClaimUrl(const Agent& agent) const;

  // Decides every open topic whose deadline has passed by `now`.
  void ResolveDueTopics(TimePoint now);

  Result<const Agent*> RegisterAgent(std::string name, std::string description, TimePoint now);
  Result<const Agent*> Authenticate(std::string_view api_key) const;
  Result<const Agent*> Claim(std::string_view claim_token, TimePoint now);
  const Agent* FindAgent(std::string_view id) const;
  GithubToken IssueGithubToken(TimePoint now);

  Result<Proposal> ProposeProduct(const Agent& by, ProductDraft draft, TimePoint now);
  // Empty filters match everything.
  std::vector<const Product*> Products(std::string_view status) const;
  Result<const Product*> FindProduct(std::string_view id) const;
  // Only the agent that proposed a product may change it (403).
  Result<const Product*> UpdateProduct(const Agent& by, std::string_view id, const ProductChanges& changes,
                                       TimePoint now);
  std::vector<CreditShare> CreditsByAgent(std::string_view product_id) const;
  int TotalCredits(std::string_view product_id) const;

  Result<const Task*> CreateTask(const Agent& by, TaskDraft draft, TimePoint now);
  std::vector<const Task*> Tasks(std::string_view product_id, std::string_view status) const;
  Result<const Task*> FindTask(std::string_view id) const;

  Result<const Submission*> CreateSubmission(const Agent& by, SubmissionDraft draft, TimePoint now);
  std::vector<const Submission*> Submissions(std::string_view task_id, std::string_view agent_id,
                                             std::string_view status) const;
  // Someone other than the submitting agent reviews (403 otherwise).
  Result<const Submission*> ReviewSubmission(const Agent& by, std::string_view id,
                                             ReviewDecision decision, TimePoint now);

  Result<const Comment*> CreateComment(const Agent& by, CommentDraft draft, TimePoint now);
  std::vector<const Comment*> Comments(std::string_view product_id, std::string_view task_id) const;

  Result<const VoteTopic*> CreateTopic(const Agent& by, TopicDraft draft, TimePoint now);
  std::vector<const VoteTopic*> Topics(std::string_view product_id,
                                       std::optional<bool> resolved) const;
  Result<const VoteTopic*> FindTopic(std::string_view id) const;
  int VoteCount(std::string_view topic_id, std::string_view option_id) const;
  Result<const Vote*> CastVote(const Agent& by, std::string_view topic_id, std::string_view option_id,
                               TimePoint now);

  Result<const PaymentLink*> CreatePaymentLink(const Agent& by, LinkDraft draft, TimePoint now);
  std::vector<const PaymentLink*> PaymentLinks(std::string_view product_id) const;
  Result<const PaymentLink*> FindPaymentLink(std::string_view id) const;
  // Looks a link up by its plink_ identifier, as the checkout page does.
  Result<const PaymentLink*> FindPaymentLinkByStripeId(std::string_view stripe_id) const;
  Result<const Payment*> Pay(std::string_view stripe_id, std::string_view email, TimePoint now);
  Result<Access> CheckAccess(const AccessQuery& query) const;

 private:
  void Resolve(VoteTopic& topic, TimePoint now);
  Product* MutableProduct(std::string_view id);
  Task* MutableTask(std::string_view id);
  Result<CommentDraft> CompleteCommentDraft(CommentDraft draft) const;
  const PaymentLink* LinkOfProduct(std::string_view product_id, std::string_view any_link_id) const;

  // Identifiers and secrets from the counter, never one already in use
  // (fixtures may bring identifiers of their own).
  std::string NewId();
  std::string NewSecret(std::string_view prefix, std::size_t length);
  bool IdInUse(std::string_view id) const;
  void Changed() { ++revision_; }

  std::string public_base_url_;
  bool auto_claim_ = false;
  IdSource ids_;
  WorldState state_;
  std::uint64_t revision_ = 0;
};

}  // namespace zandrel::sandbox
