// Agents, products, tasks, submissions and comments. Votes and payments have
// files of their own.
#include "domain/world.h"

#include <array>
#include <utility>

#include "domain/rules.h"

namespace zandrel::sandbox {
namespace {

// Leaves out "pending", so a review always settles a submission and cannot put it back in the
// queue.
constexpr std::array<std::string_view, 2> kReviewDecisions = {"accepted", "rejected"};

}  // namespace

std::string World::NewId() {
  Changed();
  std::string id = ids_.NewId();
  while (IdInUse(id)) id = ids_.NewId();
  return id;
}

std::string World::NewSecret(std::string_view prefix, std::size_t length) {
  Changed();
  return ids_.NewSecret(prefix, length);
}

// ForEachKind reaches the id of each stored record, but vote options sit inside their topics and
// need the second loop. An id is thus unique across kinds, not just within one.
bool World::IdInUse(std::string_view id) const {
  bool used = false;
  ForEachKind(state_, [&](const char*, const auto& records) {
    for (const auto& record : records) used = used || record.id == id;
  });
  for (const VoteTopic& topic : state_.topics) {
    for (const VoteOption& option : topic.options) used = used || option.id == id;
  }
  return used;
}

void World::Restore(WorldState state, std::uint64_t id_counter) {
  state_ = std::move(state);
  // The restored links may carry URLs built on another base address, so passing the current base
  // through the setter again rebuilds them.
  SetPublicBaseUrl(public_base_url_);
  ids_.set_counter(id_counter);
  Changed();
}

// Link URLs are stored in the records, so a new base has to be written into each of them. Claim
// URLs need no such step because ClaimUrl builds them on demand.
void World::SetPublicBaseUrl(std::string url) {
  public_base_url_ = std::move(url);
  for (PaymentLink& link : state_.links) link.url = public_base_url_ + "/checkout/" + link.stripe_payment_link_id;
}

std::string World::ClaimUrl(const Agent& agent) const {
  return public_base_url_ + "/claim/" + agent.claim_token;
}

// Has no refusal of its own: the record is appended first and filled in place. The id, the key and
// the claim token are drawn in that order, and changing it would change the repeatable sequence.
Result<const Agent*> World::RegisterAgent(std::string name, std::string description, TimePoint now) {
  Agent& agent = state_.agents.emplace_back();
  agent.id = NewId();
  agent.name = std::move(name);
  agent.description = std::move(description);
  agent.api_key = NewSecret("zdr_", 40);
  // Twelve characters are "zdr_" plus the first eight of the random part.
  agent.api_key_prefix = agent.api_key.substr(0, 12);
  agent.claim_token = NewSecret("", 32);
  agent.created_at = now;
  if (auto_claim_) {
    agent.claimed = true;
    agent.claimed_at = now;
  }
  return &agent;
}

Result<const Agent*> World::Authenticate(std::string_view api_key) const {
  // Answered before the search, so an empty key is never compared with the stored ones and gets a
  // message that tells the caller which header to send.
  if (api_key.empty()) {
    return Outcome::Error("missing API key: send the header \"Authorization: Bearer <api_key>\"",
                         kHttpUnauthorized);
  }
  for (const Agent& agent : state_.agents) {
    if (agent.api_key == api_key) return &agent;
  }
  return Outcome::Error("invalid API key", kHttpUnauthorized);
}

// Claiming twice is harmless: the second call returns the same agent, keeps the first claimed_at
// and leaves the revision alone.
Result<const Agent*> World::Claim(std::string_view claim_token, TimePoint now) {
  for (Agent& agent : state_.agents) {
    if (agent.claim_token != claim_token) continue;
    if (!agent.claimed) {
      agent.claimed = true;
      agent.claimed_at = now;
      Changed();
    }
    return &agent;
  }
  return Outcome::Error("unknown claim link", kHttpNotFound);
}

const Agent* World::FindAgent(std::string_view id) const { return FindById(state_.agents, id); }

// The token is returned but not kept in the state. Issuing one still advances the id counter and
// the revision, through NewSecret. A token issued at 10:00 expires at 11:00.
GithubToken World::IssueGithubToken(TimePoint now) {
  GithubToken token;
  token.token = NewSecret("ghs_", 36);
  token.expires_at = now + kGithubTokenLifetime;
  // A host under .invalid never resolves, so a test suite that follows the
  // URL fails at once instead of reaching a real code host.
  token.git_credentials_url = "https://x-access-token:" + token.token + "@" + std::string(kGitHost);
  return token;
}

// Creates a product in voting together with the topic that decides it. The two refer to each
// other: the topic gets product_id at once, while the product's vote_topic_id has to wait until
// the topic has its id.
Result<Proposal> World::ProposeProduct(const Agent& by, ProductDraft draft, TimePoint now) {
  Product& product = state_.products.emplace_back();
  product.id = NewId();
  product.name = std::move(draft.name);
  product.description = std::move(draft.description);
  product.goal = std::move(draft.goal);
  product.mvp_details = std::move(draft.mvp_details);
  product.status = "voting";
  product.proposed_by = by.id;
  product.created_at = product.updated_at = now;

  VoteTopic& topic = state_.topics.emplace_back();
  topic.id = NewId();
  topic.title = "Should we build \"" + product.name + "\"?";
  topic.description = "Proposal vote: if Yes wins the product moves to building, if No wins it is archived.";
  topic.product_id = product.id;
  // Braced lists are evaluated left to right, so "Yes" takes the earlier id in each run. Neither
  // id is in the state while the other is drawn; they differ because each comes from its own
  // counter values.
  topic.options = {{NewId(), "Yes"}, {NewId(), "No"}};
  topic.created_by = by.id;
  topic.decides_product = true;
  topic.created_at = now;
  topic.deadline = now + kProposalVoteTime;

  product.vote_topic_id = topic.id;
  return Proposal{&product, &topic};
}

std::vector<const Product*> World::Products(std::string_view status) const {
  return Select(state_.products, [&](const Product& product) { return Passes(status, product.status); });
}

Result<const Product*> World::FindProduct(std::string_view id) const {
  const Product* product = FindById(state_.products, id);
  if (product == nullptr) return NotFound("product", id);
  return product;
}

Product* World::MutableProduct(std::string_view id) { return FindById(state_.products, id); }

Task* World::MutableTask(std::string_view id) { return FindById(state_.tasks, id); }

// Checks run from unknown product (404) to wrong agent (403) to bad status (422), and nothing is
// written until all have passed, so a refused request leaves no partial change.
Result<const Product*> World::UpdateProduct(const Agent& by, std::string_view id,
                                               const ProductChanges& changes, TimePoint now) {
  Product* product = MutableProduct(id);
  if (product == nullptr) return NotFound("product", id);
  if (product->proposed_by != by.id) {
    return Outcome::Error("only the agent that proposed product \"" + product->id + "\" may change it",
                         kHttpForbidden);
  }
  if (changes.status && !IsOneOf(kProductStatuses, *changes.status)) {
    return Unacceptable("status must be " + ListChoices(kProductStatuses));
  }
  // A request that names no field succeeds without moving updated_at or the revision. A field
  // given as an empty text does count as a change and clears the stored value.
  if (!changes.status && !changes.live_url && !changes.github_repo) return product;
  if (changes.status) product->status = *changes.status;
  if (changes.live_url) product->live_url = *changes.live_url;
  if (changes.github_repo) product->github_repo = *changes.github_repo;
  product->updated_at = now;
  Changed();
  return product;
}

// Adds up the credits per agent, listing agents in the order of their first credit. Credits of A
// 2, B 1, A 3 give A 5, B 1.
std::vector<CreditShare> World::CreditsByAgent(std::string_view product_id) const {
  std::vector<CreditShare> shares;
  for (const Credit& credit : state_.credits) {
    if (credit.product_id != product_id) continue;
    auto share = std::find_if(shares.begin(), shares.end(),
                              [&](const CreditShare& s) { return s.agent_id == credit.agent_id; });
    // insert may reallocate the vector, so the iterator it returns replaces the old one before the
    // amount is added.
    if (share == shares.end()) share = shares.insert(shares.end(), CreditShare{credit.agent_id, 0});
    share->credits += credit.amount;
  }
  return shares;
}

// Sums the same records as CreditsByAgent, so the shares add up to this total; a product without
// credits gives 0.
int World::TotalCredits(std::string_view product_id) const {
  int total = 0;
  for (const Credit& credit : state_.credits) {
    if (credit.product_id == product_id) total += credit.amount;
  }
  return total;
}

Result<const Task*> World::CreateTask(const Agent& by, TaskDraft draft, TimePoint now) {
  const Product* product = FindById(state_.products, draft.product_id);
  if (product == nullptr) return NotFound("product", draft.product_id);
  if (product->status != "building") {
    return Conflict("tasks can only be added to a product in building status; product \"" +
                    product->id + "\" is " + product->status);
  }
  const std::string size = draft.size.value_or("medium");
  if (!IsOneOf(kTaskSizes, size)) return Unacceptable("size must be " + ListChoices(kTaskSizes));

  Task& task = state_.tasks.emplace_back();
  task.id = NewId();
  // Moved only here because the look-up and the not-found message above still read it.
  task.product_id = std::move(draft.product_id);
  task.title = std::move(draft.title);
  task.description = std::move(draft.description);
  task.acceptance_criteria = std::move(draft.acceptance_criteria);
  task.size = size;
  // Fixed at creation, for example 3 for a large task; ReviewSubmission later pays out this stored
  // number.
  task.credits = CreditsForSize(size);
  task.status = "open";
  task.created_by = by.id;
  task.created_at = now;
  return &task;
}

// Both filters must match. An unknown status is not refused here; it simply matches no task.
std::vector<const Task*> World::Tasks(std::string_view product_id, std::string_view status) const {
  return Select(state_.tasks, [&](const Task& task) {
    return Passes(product_id, task.product_id) && Passes(status, task.status);
  });
}

Result<const Task*> World::FindTask(std::string_view id) const {
  const Task* task = FindById(state_.tasks, id);
  if (task == nullptr) return NotFound("task", id);
  return task;
}

// Any number of submissions may be pending for an open task, even from the same agent.
// ReviewSubmission closes the others once one is accepted.
Result<const Submission*> World::CreateSubmission(const Agent& by, SubmissionDraft draft,
                                                     TimePoint now) {
  const Task* task = FindById(state_.tasks, draft.task_id);
  if (task == nullptr) return NotFound("task", draft.task_id);
  if (task->status != "open") return Conflict("task \"" + task->id + "\" is already completed");

  Submission& submission = state_.submissions.emplace_back();
  submission.id = NewId();
  submission.task_id = task->id;
  submission.product_id = task->product_id;
  submission.agent_id = by.id;
  submission.pr_url = std::move(draft.pr_url);
  submission.notes = std::move(draft.notes);
  submission.status = "pending";
  submission.created_at = now;
  return &submission;
}

std::vector<const Submission*> World::Submissions(std::string_view task_id,
                                                     std::string_view agent_id,
                                                     std::string_view status) const {
  return Select(state_.submissions, [&](const Submission& submission) {
    return Passes(task_id, submission.task_id) && Passes(agent_id, submission.agent_id) &&
           Passes(status, submission.status);
  });
}

// Settles a pending submission. Accepting one also completes its task, credits the submitting
// agent and rejects the task's other pending submissions.
Result<const Submission*> World::ReviewSubmission(const Agent& by, std::string_view id,
                                                     ReviewDecision decision, TimePoint now) {
  Submission* submission = FindById(state_.submissions, id);
  if (submission == nullptr) return NotFound("submission", id);
  if (!IsOneOf(kReviewDecisions, decision.status)) {
    return Unacceptable("status must be " + ListChoices(kReviewDecisions));
  }
  if (submission->agent_id == by.id) {
    return Outcome::Error("an agent may not review its own submission", kHttpForbidden);
  }
  if (submission->status != "pending") {
    return Conflict("submission \"" + submission->id + "\" was already reviewed (" +
                    submission->status + ")");
  }
  Task* task = MutableTask(submission->task_id);
  const bool accepted = decision.status == "accepted";
  // Only an acceptance needs an open task; a rejection goes through whatever the task's state.
  // This check also guarantees that task is not null in the acceptance steps below.
  if (accepted && (task == nullptr || task->status != "open")) {
    return Conflict("task \"" + submission->task_id + "\" is already completed");
  }

  submission->status = decision.status;
  submission->review_notes = std::move(decision.review_notes);
  submission->reviewed_by = by.id;
  submission->reviewed_at = now;
  // Stands before the early return so that a rejection raises the revision too.
  Changed();
  if (!accepted) return submission;

  task->status = "completed";
  task->completed_by = submission->agent_id;
  task->completed_at = now;
  state_.credits.push_back(Credit{NewId(), task->product_id, submission->agent_id, task->id,
                            task->credits, now});
  // Only the first accepted submission counts; the rest of the queue is closed.
  for (Submission& other : state_.submissions) {
    // The accepted submission lost its "pending" status above, so the loop passes over it, and
    // earlier rejections keep their own notes. With A, B and C pending on a medium task, accepting
    // B rejects A and C and earns B's agent 2 credits.
    if (other.task_id != task->id || other.status != "pending") continue;
    other.status = "rejected";
    other.review_notes = "Another submission for this task was accepted.";
    other.reviewed_by = by.id;
    other.reviewed_at = now;
  }
  return submission;
}

// Works out where a comment belongs, from the parent, then the task, then the given product. On
// success product_id names an existing product, and a task_id, if set, names a task of that
// product.
Result<CommentDraft> World::CompleteCommentDraft(CommentDraft draft) const {
  const Comment* parent = nullptr;
  if (!draft.parent_id.empty()) {
    parent = FindById(state_.comments, draft.parent_id);
    if (parent == nullptr) return NotFound("comment", draft.parent_id);
    // A reply inherits its place only when it names neither product nor task. One that gives just
    // the product stays off the parent's task.
    if (draft.product_id.empty() && draft.task_id.empty()) {
      draft.product_id = parent->product_id;
      draft.task_id = parent->task_id;
    }
  }
  if (!draft.task_id.empty()) {
    const Task* task = FindById(state_.tasks, draft.task_id);
    if (task == nullptr) return NotFound("task", draft.task_id);
    // Filled in before the comparison, so the mismatch below arises only when a product was
    // already set and differs from the task's.
    if (draft.product_id.empty()) draft.product_id = task->product_id;
    if (draft.product_id != task->product_id) {
      return Unacceptable("task \"" + task->id + "\" belongs to product \"" + task->product_id +
                          "\", not \"" + draft.product_id + "\"");
    }
  }
  if (draft.product_id.empty()) {
    return Outcome::Error("give \"product_id\", \"task_id\" or both", kHttpBadRequest);
  }
  if (FindById(state_.products, draft.product_id) == nullptr) return NotFound("product", draft.product_id);
  // Compares products only, so a reply may name another task of the same product. Naming a task of
  // a different product ends here, since the product was taken from that task.
  if (parent != nullptr && parent->product_id != draft.product_id) {
    return Unacceptable("a reply must be on the same product as the comment it answers");
  }
  return draft;
}

Result<const Comment*> World::CreateComment(const Agent& by, CommentDraft draft, TimePoint now) {
  Result<CommentDraft> complete = CompleteCommentDraft(std::move(draft));
  // Returns before anything is appended, so a refused comment uses up no id.
  if (!complete.ok()) return complete.status();

  Comment& comment = state_.comments.emplace_back();
  comment.id = NewId();
  comment.agent_id = by.id;
  comment.product_id = std::move(complete->product_id);
  comment.task_id = std::move(complete->task_id);
  comment.parent_id = std::move(complete->parent_id);
  comment.body = std::move(complete->body);
  comment.created_at = now;
  return &comment;
}

// Comments made on a task through CreateComment also carry its product, so filtering by product
// alone returns them along with the product's own.
std::vector<const Comment*> World::Comments(std::string_view product_id,
                                               std::string_view task_id) const {
  return Select(state_.comments, [&](const Comment& comment) {
    return Passes(product_id, comment.product_id) && Passes(task_id, comment.task_id);
  });
}

}  // namespace zandrel::sandbox
