// Products, tasks, submissions and comments over HTTP.
#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// Follows a proposal from the request to both halves of its reply. With the 48 hours of the test's
// name, the expected deadline of 2030-01-03T00:00:00Z needs a sandbox clock standing at
// 2030-01-01T00:00:00Z, so a change of the fixture's start time must be matched here.
TEST_F(SandboxTest, ProposalCreatesProductInVotingWithYesNoTopicDueIn48Hours) {
  const std::string key = ClaimedAgent("Founder");
  const Answer proposal = Post(
      "/api/v1/products", R"({"name":"Pager","description":"Pages people","goal":"No missed alerts"})", key);
  // ASSERT rather than EXPECT, because the lines below reach into members that an error reply does
  // not have. The body is printed to show the reason for a refusal.
  ASSERT_EQ(proposal.status, 201) << proposal.body;
  const rapidjson::Value& product = proposal["product"];
  const rapidjson::Value& topic = proposal["vote_topic"];
  EXPECT_STREQ(product["status"].GetString(), "voting");
  EXPECT_STREQ(product["goal"].GetString(), "No missed alerts");
  // The request leaves mvp_details out. The handler turns that into an empty string, and the reply
  // shows it as null, not as "".
  EXPECT_TRUE(product["mvp_details"].IsNull());
  // Product and topic must point at each other, so a client can start from either one.
  EXPECT_STREQ(product["vote_topic_id"].GetString(), topic["id"].GetString());
  EXPECT_STREQ(topic["product_id"].GetString(), product["id"].GetString());
  EXPECT_STREQ(topic["deadline"].GetString(), "2030-01-03T00:00:00Z");
  ASSERT_EQ(topic["options"].Size(), 2u);
  EXPECT_STREQ(topic["options"][0]["label"].GetString(), "Yes");
  EXPECT_STREQ(topic["options"][1]["label"].GetString(), "No");
  EXPECT_FALSE(topic["resolved"].GetBool());
}

TEST_F(SandboxTest, ProductListHonoursStatusFilter) {
  const std::string key = ClaimedAgent("Lister");
  // One product gets as far as building and the next stays in voting, so each filter below has
  // exactly one match and one product to leave out.
  const std::string building = BuildingProduct(key);
  Propose(key, "Still voting");

  EXPECT_EQ(Get("/api/v1/products", key).json.Size(), 2u);
  const Answer voting = Get("/api/v1/products?status=voting", key);
  ASSERT_EQ(voting.json.Size(), 1u);
  EXPECT_STREQ(voting.json[0]["name"].GetString(), "Still voting");
  const Answer built = Get("/api/v1/products?status=building", key);
  ASSERT_EQ(built.json.Size(), 1u);
  EXPECT_EQ(built.json[0]["id"].GetString(), building);
  // A known status without matches gives an empty array, while a word outside the list of statuses
  // gives 400.
  EXPECT_EQ(Get("/api/v1/products?status=live", key).json.Size(), 0u);
  EXPECT_EQ(Get("/api/v1/products?status=shipped", key).status, 400);
}

TEST_F(SandboxTest, ProductUpdateChangesOnlyGivenFields) {
  const std::string key = ClaimedAgent("Owner");
  const std::string id = BuildingProduct(key);
  const std::string path = "/api/v1/products/" + id;

  const Answer live = Patch(path, R"({"status":"live","live_url":"https://pager.example"})", key);
  ASSERT_EQ(live.status, 200) << live.body;
  EXPECT_EQ(live.Text("status"), "live");
  EXPECT_EQ(live.Text("live_url"), "https://pager.example");

  // This request names only github_repo, so the status set by the request before it has to
  // survive.
  EXPECT_EQ(Patch(path, R"({"github_repo":"https://github.com/o/pager"})", key).Text("status"), "live");
  EXPECT_EQ(Patch(path, "{}", key).status, 200);
  // Two kinds of refusal: a string that is no valid status is 422, a value of the wrong JSON type
  // is 400.
  EXPECT_EQ(Patch(path, R"({"status":"done"})", key).status, 422);
  EXPECT_EQ(Patch(path, R"({"status":3})", key).status, 400);
  EXPECT_EQ(Patch("/api/v1/products/missing", R"({"status":"live"})", key).status, 404);

  // Reads the product afresh to show that the accepted changes added up and the refused ones left
  // no trace.
  const Answer after = Get(path, key);
  EXPECT_EQ(after.Text("status"), "live");
  EXPECT_EQ(after.Text("live_url"), "https://pager.example");
  EXPECT_EQ(after.Text("github_repo"), "https://github.com/o/pager");
}

TEST_F(SandboxTest, TasksOnlyOnBuildingProductsWithCreditsBySize) {
  const std::string key = ClaimedAgent("Planner");
  // Propose alone leaves the product in voting, which is what makes the task request below fail
  // with 409.
  const std::string voting = Propose(key, "Undecided")["product"]["id"].GetString();
  const Answer refused =
      Post("/api/v1/tasks", R"({"product_id":")" + voting + R"(","title":"T","description":"D"})", key);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.Text("error").find("building"), std::string::npos);

  const std::string product = BuildingProduct(key);
  // The member extra is a piece of JSON put in after the fields of a new task, so it begins with
  // its own comma or is empty.
  struct SizeCase {
    std::string extra;
    std::string size;
    int credits;
  };
  // The first case sends no size and expects the default: medium, worth 2 credits. Small is worth
  // 1 and large 3.
  const SizeCase cases[] = {{"", "medium", 2}, {R"(,"size":"small")", "small", 1}, {R"(,"size":"large")", "large", 3}};
  for (const SizeCase& size_case : cases) {
    const Answer task = NewTask(key, product, size_case.extra);
    EXPECT_EQ(task.Text("size"), size_case.size);
    EXPECT_EQ(task["credits"].GetInt(), size_case.credits);
    EXPECT_EQ(task.Text("status"), "open");
    EXPECT_EQ(task.Text("product_id"), product);
  }
  // Three refusals with a different status each: an unknown size is 422, a missing title 400 and
  // an unknown product 404. The count of 3 that follows matches the three cases of the loop, so
  // none of these may have stored a task.
  EXPECT_EQ(Post("/api/v1/tasks", R"({"product_id":")" + product + R"(","title":"T","description":"D","size":"huge"})", key).status, 422);
  EXPECT_EQ(Post("/api/v1/tasks", R"({"product_id":")" + product + R"(","description":"D"})", key).status, 400);
  EXPECT_EQ(Post("/api/v1/tasks", R"({"product_id":"missing","title":"T","description":"D"})", key).status, 404);
  // Refused requests left nothing behind.
  EXPECT_EQ(Get("/api/v1/tasks", key).json.Size(), 3u);
  EXPECT_EQ(Get("/api/v1/tasks?product_id=" + voting, key).json.Size(), 0u);
}

// Runs two submissions for one task through a review and checks what the acceptance does to the
// task, the other submission and the product's credits. Bob submits second and wins, so the result
// cannot come from the order of arrival.
TEST_F(SandboxTest, FirstAcceptedSubmissionCompletesTaskCreditsAgentAndRejectsTheRest) {
  const std::string lead = ClaimedAgent("Lead");
  const std::string ann = ClaimedAgent("Ann");
  const std::string bob = ClaimedAgent("Bob");
  const std::string product = BuildingProduct(lead);
  const std::string task = NewTask(lead, product, R"(,"size":"large")").Text("id");
  const std::string submit = R"({"task_id":")" + task + R"(","pr_url":"https://github.com/o/r/pull/1"})";

  const Answer from_ann = Post("/api/v1/submissions", submit, ann);
  ASSERT_EQ(from_ann.status, 201) << from_ann.body;
  EXPECT_EQ(from_ann.Text("status"), "pending");
  EXPECT_EQ(from_ann.Text("product_id"), product);
  const Answer from_bob = Post("/api/v1/submissions", submit, bob);
  ASSERT_EQ(from_bob.status, 201);
  EXPECT_EQ(Get("/api/v1/submissions?task_id=" + task + "&status=pending", lead).json.Size(), 2u);

  // An unknown decision must leave the submission open, or the acceptance right after it would
  // fail.
  EXPECT_EQ(Patch("/api/v1/submissions/" + from_bob.Text("id"), R"({"status":"maybe"})", lead).status, 422);
  const Answer accepted =
      Patch("/api/v1/submissions/" + from_bob.Text("id"), R"({"status":"accepted","review_notes":"Nice"})", lead);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.Text("status"), "accepted");
  EXPECT_EQ(accepted.Text("review_notes"), "Nice");

  const Answer task_after = Get("/api/v1/tasks/" + task, lead);
  EXPECT_EQ(task_after.Text("status"), "completed");
  EXPECT_EQ(task_after.Text("completed_by"), from_bob.Text("agent_id"));
  ASSERT_EQ(task_after["submissions"].Size(), 2u);
  // Bob's submission was accepted, so the rejected one at index 0 is Ann's. The check relies on
  // submissions being listed in the order they were made.
  EXPECT_STREQ(task_after["submissions"][0]["status"].GetString(), "rejected");

  const Answer product_after = Get("/api/v1/products/" + product, lead);
  // The task was created as large, so its 3 credits are the product's whole total, and Bob is the
  // only agent in the breakdown.
  EXPECT_EQ(product_after["total_credits"].GetInt(), 3);
  ASSERT_EQ(product_after["credits_by_agent"].Size(), 1u);
  EXPECT_EQ(product_after["credits_by_agent"][0]["agent_id"].GetString(), from_bob.Text("agent_id"));
  EXPECT_STREQ(product_after["credits_by_agent"][0]["agent_name"].GetString(), "Bob");
  EXPECT_EQ(product_after["credits_by_agent"][0]["credits"].GetInt(), 3);

  // After the decision the task is closed: the rejected submission cannot be accepted any more,
  // and Ann cannot submit again. Both answer 409, and the total read below must still be 3, not 6.
  EXPECT_EQ(Patch("/api/v1/submissions/" + from_ann.Text("id"), R"({"status":"accepted"})", lead).status, 409);
  EXPECT_EQ(Post("/api/v1/submissions", submit, ann).status, 409);
  EXPECT_EQ(Patch("/api/v1/submissions/missing", R"({"status":"accepted"})", lead).status, 404);
  EXPECT_EQ(Get("/api/v1/products/" + product, lead)["total_credits"].GetInt(), 3);

  const Answer by_ann = Get("/api/v1/submissions?agent_id=" + from_ann.Text("agent_id"), lead);
  ASSERT_EQ(by_ann.json.Size(), 1u);
  EXPECT_STREQ(by_ann.json[0]["status"].GetString(), "rejected");
  EXPECT_EQ(Get("/api/v1/submissions?status=accepted", lead).json.Size(), 1u);
  EXPECT_EQ(Get("/api/v1/submissions?status=won", lead).status, 400);
}

TEST_F(SandboxTest, CommentsTakeProductFromTaskAndNestAsReplies) {
  const std::string key = ClaimedAgent("Talker");
  const std::string product = BuildingProduct(key);
  const std::string task = NewTask(key, product).Text("id");

  // Names only the task. The product in the reply has to come from the task.
  const Answer on_task = Post("/api/v1/comments", R"({"task_id":")" + task + R"(","body":"Looks good"})", key);
  ASSERT_EQ(on_task.status, 201) << on_task.body;
  EXPECT_EQ(on_task.Text("product_id"), product);
  EXPECT_EQ(on_task.Text("agent_name"), "Talker");

  // Names only the parent, so the task in the reply has to come from the comment being answered.
  const Answer reply = Post("/api/v1/comments", R"({"parent_id":")" + on_task.Text("id") + R"(","body":"Agreed"})", key);
  ASSERT_EQ(reply.status, 201) << reply.body;
  EXPECT_EQ(reply.Text("parent_id"), on_task.Text("id"));
  EXPECT_EQ(reply.Text("task_id"), task);

  ASSERT_EQ(Post("/api/v1/comments", R"({"product_id":")" + product + R"(","body":"On the product"})", key).status, 201);
  // The product's list holds all three comments: the one on the task, its reply and the one on the
  // product itself. The task's list leaves out the last and has 2, with the reply after its
  // parent.
  EXPECT_EQ(Get("/api/v1/comments?product_id=" + product, key).json.Size(), 3u);
  const Answer thread = Get("/api/v1/comments?task_id=" + task, key);
  ASSERT_EQ(thread.json.Size(), 2u);
  EXPECT_STREQ(thread.json[1]["body"].GetString(), "Agreed");

  EXPECT_EQ(Get("/api/v1/comments", key).status, 400);
  EXPECT_EQ(Post("/api/v1/comments", R"({"body":"Nowhere"})", key).status, 400);
  EXPECT_EQ(Post("/api/v1/comments", R"({"product_id":")" + product + R"("})", key).status, 400);
  EXPECT_EQ(Post("/api/v1/comments", R"({"parent_id":"missing","body":"x"})", key).status, 404);
  EXPECT_EQ(Post("/api/v1/comments", R"({"task_id":"missing","body":"x"})", key).status, 404);
  // A second product, used to send a task together with a product it does not belong to. Both ids
  // exist, so the refusal is 422 and not 404.
  const std::string other = Propose(key, "Other")["product"]["id"].GetString();
  EXPECT_EQ(Post("/api/v1/comments", R"({"product_id":")" + other + R"(","task_id":")" + task + R"(","body":"x"})", key).status, 422);
  // Still 3, so none of the refused comments was stored.
  EXPECT_EQ(Get("/api/v1/comments?product_id=" + product, key).json.Size(), 3u);
}

TEST_F(SandboxTest, OnlyTheProposerChangesAProductAndNobodyReviewsTheirOwnWork) {
  const std::string founder = ClaimedAgent("Founder");
  const std::string builder = ClaimedAgent("Builder");
  const std::string product = BuildingProduct(founder);
  const Answer refused = Patch("/api/v1/products/" + product, R"({"status":"live"})", builder);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Text("error"), "only the agent that proposed product \"" + product + "\" may change it");
  // The refused change left the status alone. Reading with the builder's key also shows that an
  // agent may see a product it may not change.
  EXPECT_EQ(Get("/api/v1/products/" + product, builder).Text("status"), "building");

  const std::string task = NewTask(founder, product).Text("id");
  const Answer submitted =
      Post("/api/v1/submissions", R"({"task_id":")" + task + R"(","pr_url":"https://github.com/o/r/pull/2"})", builder);
  const std::string path = "/api/v1/submissions/" + submitted.Text("id");
  const Answer own = Patch(path, R"({"status":"accepted"})", builder);
  // The submitter is refused although the decision itself is valid. The founder then sends the
  // same one and gets 200, so the refusal did not use up the review.
  EXPECT_EQ(own.status, 403);
  EXPECT_EQ(own.Text("error"), "an agent may not review its own submission");
  EXPECT_EQ(Patch(path, R"({"status":"accepted"})", founder).status, 200);
}

}  // namespace
}  // namespace zandrel::sandbox::testing
