// Vote topics, votes and their resolution at the deadline.
#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// Follows vote topics from creation through voting to resolution, moving the sandbox clock with
// AdvanceHours instead of waiting. The clock starts at 2030-01-01T00:00:00Z, so a proposal's 48
// hours end on 3 January at midnight. An agent has one vote per topic, so tests that need several
// votes claim several agents. VoteBody picks the option by its index in the topic; for proposals 0
// is Yes and 1 is No.
std::string VoteBody(const rapidjson::Value& topic, int option) {
  return R"({"option_id":")" + std::string(topic["options"][option]["id"].GetString()) + "\"}";
}

// One vote count and what is expected once 48 hours have passed. For a tie, resolved is false and
// deadline is the extended one.
struct ResolutionCase {
  int yes;
  int no;
  const char* product_status;
  bool resolved;
  const char* deadline;
};

class ProposalResolutionTest : public SandboxTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ProposalResolutionTest, DeadlineDecidesTheProduct) {
  const ResolutionCase& c = GetParam();
  const std::string founder = ClaimedAgent("Founder");
  const Answer proposal = Propose(founder, "Decided");
  const std::string topic_id = proposal["vote_topic"]["id"].GetString();
  const std::string product_id = proposal["product"]["id"].GetString();
  // The first c.yes voters choose option 0 and the rest option 1. With yes 2 and no 1, voters 0
  // and 1 say Yes and voter 2 says No.
  for (int i = 0; i < c.yes + c.no; ++i) {
    const std::string voter = ClaimedAgent("Voter" + std::to_string(i));
    const Answer vote =
        Post("/api/v1/votes/topics/" + topic_id + "/vote", VoteBody(proposal["vote_topic"], i < c.yes ? 0 : 1), voter);
    ASSERT_EQ(vote.status, 201) << vote.body;
  }
  // 47.9 hours is six minutes before the deadline. Even a clear majority must not decide the
  // product early.
  AdvanceHours(47.9);
  EXPECT_EQ(Get("/api/v1/products/" + product_id, founder).Text("status"), "voting");

  // Adds the last 360 s and lands exactly on 48 hours, so the deadline itself already counts as
  // reached.
  AdvanceHours(0.1);
  EXPECT_EQ(Get("/api/v1/products/" + product_id, founder).Text("status"), c.product_status);
  const Answer topic = Get("/api/v1/votes/topics/" + topic_id, founder);
  EXPECT_EQ(topic["resolved"].GetBool(), c.resolved);
  EXPECT_EQ(topic.Text("deadline"), c.deadline);
  EXPECT_EQ(topic["total_votes"].GetInt(), c.yes + c.no);
  EXPECT_EQ(topic["options"][0]["votes"].GetInt(), c.yes);
  EXPECT_EQ(topic["options"][1]["votes"].GetInt(), c.no);
  // An undecided topic has no winner, so only the null winner is checked there.
  if (c.resolved) {
    EXPECT_EQ(topic.Text("winning_option"), c.yes > c.no ? "Yes" : "No");
    EXPECT_EQ(topic.Text("resolved_at"), "2030-01-03T00:00:00Z");
  } else {
    EXPECT_TRUE(topic["winning_option_id"].IsNull());
  }
}

// More Yes votes move the product to building and more No votes archive it. Equal counts,
// including no votes at all, leave it in voting and push the deadline one hour on, to 01:00.
INSTANTIATE_TEST_SUITE_P(Outcomes, ProposalResolutionTest,
                         ::testing::Values(ResolutionCase{1, 0, "building", true, "2030-01-03T00:00:00Z"},
                                           ResolutionCase{2, 1, "building", true, "2030-01-03T00:00:00Z"},
                                           ResolutionCase{0, 1, "archived", true, "2030-01-03T00:00:00Z"},
                                           ResolutionCase{1, 1, "voting", false, "2030-01-03T01:00:00Z"},
                                           ResolutionCase{0, 0, "voting", false, "2030-01-03T01:00:00Z"}),
                         [](const ::testing::TestParamInfo<ResolutionCase>& info) {
                           // Test names may hold only letters and digits and must be unique, hence
                           // names such as Yes2No1.
                           return "Yes" + std::to_string(info.param.yes) + "No" + std::to_string(info.param.no);
                         });

TEST_F(SandboxTest, TieExtendsByAnHourUntilAVoteBreaksIt) {
  const std::string a = ClaimedAgent("A");
  const std::string b = ClaimedAgent("B");
  const std::string c = ClaimedAgent("C");
  const Answer proposal = Propose(a, "Close call");
  // Refers into the document held by proposal, which must therefore outlive it. It is also a
  // snapshot: later votes do not show up in it.
  const rapidjson::Value& topic = proposal["vote_topic"];
  const std::string vote_path = "/api/v1/votes/topics/" + std::string(topic["id"].GetString()) + "/vote";
  ASSERT_EQ(Post(vote_path, VoteBody(topic, 0), a).status, 201);
  ASSERT_EQ(Post(vote_path, VoteBody(topic, 1), b).status, 201);

  // Two and a half hours late: extended at 48 h, 49 h and 50 h.
  AdvanceHours(50.5);
  const std::string topic_path = "/api/v1/votes/topics/" + std::string(topic["id"].GetString());
  // The third extension moves the deadline from 50 to 51 hours, which is 03:00 on 3 January. One
  // long jump thus has the same effect as three short ones.
  EXPECT_EQ(Get(topic_path, a).Text("deadline"), "2030-01-03T03:00:00Z");
  // Cast at 50.5 hours, when the topic is open only because of the extensions. It makes the count
  // 1 to 2.
  ASSERT_EQ(Post(vote_path, VoteBody(topic, 1), c).status, 201);
  // Reaches 51 hours exactly. With the tie broken, the topic resolves this time instead of being
  // extended.
  AdvanceHours(0.5);

  const Answer decided = Get(topic_path, a);
  EXPECT_TRUE(decided["resolved"].GetBool());
  EXPECT_EQ(decided.Text("winning_option"), "No");
  EXPECT_EQ(decided.Text("resolved_at"), "2030-01-03T03:00:00Z");
  EXPECT_EQ(Get("/api/v1/products/" + std::string(proposal["product"]["id"].GetString()), a).Text("status"),
            "archived");
}

// Two proposals are needed because one case below votes with an option of the other topic.
TEST_F(SandboxTest, VoteRulesRefuseSecondLateAndForeignVotes) {
  const std::string key = ClaimedAgent("Voter");
  const Answer first = Propose(key, "First");
  const Answer second = Propose(key, "Second");
  const rapidjson::Value& topic = first["vote_topic"];
  const std::string vote_path = "/api/v1/votes/topics/" + std::string(topic["id"].GetString()) + "/vote";

  struct Refusal {
    std::string path;
    std::string body;
    int status;
  };
  // In order: an option of another topic, an empty option, a missing option_id, a body that is not
  // JSON, and an unknown topic.
  const Refusal before[] = {
      {vote_path, VoteBody(second["vote_topic"], 0), 422},
      {vote_path, R"({"option_id":""})", 400},
      {vote_path, R"({"choice":"Yes"})", 400},
      {vote_path, "{option_id}", 400},
      {"/api/v1/votes/topics/missing/vote", VoteBody(topic, 0), 404},
  };
  for (const Refusal& refusal : before) {
    const Answer answer = Post(refusal.path, refusal.body, key);
    EXPECT_EQ(answer.status, refusal.status) << refusal.body << ": " << answer.body;
    EXPECT_FALSE(answer.Text("error").empty());
  }
  // None of the refused votes was counted. The same agent can still cast its first vote below, so
  // they did not use it up either.
  EXPECT_EQ(Get("/api/v1/votes/topics/" + std::string(topic["id"].GetString()), key)["total_votes"].GetInt(), 0);

  const Answer vote = Post(vote_path, VoteBody(topic, 0), key);
  ASSERT_EQ(vote.status, 201);
  EXPECT_EQ(vote.Text("option_id"), topic["options"][0]["id"].GetString());
  // Choosing another option the second time is refused too: a vote cannot be changed.
  EXPECT_EQ(Post(vote_path, VoteBody(topic, 1), key).status, 409);

  // The single Yes vote decides the topic at 48 hours. Without it the tie would extend the
  // deadline and the late vote would be accepted.
  AdvanceHours(48);
  // A new agent is used so that the 409 cannot come from the rule against second votes. The search
  // for "closed" in the error confirms the cause.
  const std::string late_voter = ClaimedAgent("Late");
  const Answer late = Post(vote_path, VoteBody(topic, 1), late_voter);
  EXPECT_EQ(late.status, 409);
  EXPECT_NE(late.Text("error").find("closed"), std::string::npos);
}

TEST_F(SandboxTest, TopicsHaveOptionsDeadlinesAndFilters) {
  const std::string key = ClaimedAgent("Chair");
  // The proposal brings a topic of its own for this product, which counts in the list sizes at the
  // end.
  const std::string product = Propose(key, "Named")["product"]["id"].GetString();

  const Answer naming = Post("/api/v1/votes/topics",
                             R"({"title":"Name?","options":["Alpha","Beta","Gamma"],"product_id":")" + product + "\"}", key);
  ASSERT_EQ(naming.status, 201) << naming.body;
  // No deadline_hours was given, so the default of 24 hours applies.
  EXPECT_EQ(naming.Text("deadline"), "2030-01-02T00:00:00Z");
  EXPECT_EQ(naming["options"].Size(), 3u);
  EXPECT_EQ(naming["options"][2]["votes"].GetInt(), 0);

  const Answer quick = Post("/api/v1/votes/topics",
                            R"({"title":"Ship?","options":["Yes","No"],"description":"By Friday","deadline_hours":2})", key);
  ASSERT_EQ(quick.status, 201) << quick.body;
  EXPECT_EQ(quick.Text("deadline"), "2030-01-01T02:00:00Z");
  EXPECT_EQ(quick.Text("description"), "By Friday");
  EXPECT_TRUE(quick["product_id"].IsNull());
  // This vote gives the topic a winner. With none, it would be a tie and still be open after its
  // two hours.
  ASSERT_EQ(Post("/api/v1/votes/topics/" + quick.Text("id") + "/vote", VoteBody(quick.json, 0), key).status, 201);

  // Too few, repeated or empty options and a deadline of zero are well-formed but forbidden, so
  // 422. An unknown product is 404, and wrong types or missing fields are 400.
  const std::pair<std::string, int> refusals[] = {
      {R"({"title":"T","options":["Only"]})", 422},
      {R"({"title":"T","options":["A","A"]})", 422},
      {R"({"title":"T","options":["A",""]})", 422},
      {R"({"title":"T","options":["A","B"],"deadline_hours":0})", 422},
      {R"({"title":"T","options":["A","B"],"product_id":"missing"})", 404},
      {R"({"title":"T","options":"A,B"})", 400},
      {R"({"title":"T","options":["A",1]})", 400},
      {R"({"title":"T","options":null})", 400},
      {R"({"options":["A","B"]})", 400},
      {R"({"title":"T","options":["A","B"],"deadline_hours":"2"})", 400},
  };
  for (const auto& [body, status] : refusals) EXPECT_EQ(Post("/api/v1/votes/topics", body, key).status, status) << body;

  // Three hours pass the deadline of quick alone; naming has 24 hours and the proposal 48.
  AdvanceHours(3);
  // The three are the proposal's topic, naming and quick, which also shows that the refused bodies
  // created nothing.
  EXPECT_EQ(Get("/api/v1/votes/topics", key).json.Size(), 3u);
  const Answer done = Get("/api/v1/votes/topics?resolved=true", key);
  ASSERT_EQ(done.json.Size(), 1u);
  EXPECT_STREQ(done.json[0]["winning_option"].GetString(), "Yes");
  EXPECT_EQ(Get("/api/v1/votes/topics?resolved=false", key).json.Size(), 2u);
  // quick belongs to no product, so the proposal's topic and naming remain. Both are still open,
  // hence the empty list when the two filters are combined.
  EXPECT_EQ(Get("/api/v1/votes/topics?product_id=" + product, key).json.Size(), 2u);
  EXPECT_EQ(Get("/api/v1/votes/topics?product_id=" + product + "&resolved=true", key).json.Size(), 0u);
  EXPECT_EQ(Get("/api/v1/votes/topics?resolved=maybe", key).status, 400);
  EXPECT_EQ(Get("/api/v1/votes/topics/missing", key).status, 404);
}

}  // namespace
}  // namespace zandrel::sandbox::testing
