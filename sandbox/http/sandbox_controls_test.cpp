// The control endpoints under /sandbox/: reset, seed, state, the request
// journal and injected faults; and --auto-claim.
#include <fstream>
#include <sstream>

#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// The keys and the product id must match the records of fixture.json, which the tests below seed.
constexpr const char* kFounderKey = "zdr_fixture_founder_key_000000000000000001";
constexpr const char* kBuilderKey = "zdr_fixture_builder_key_000000000000000002";
constexpr const char* kPager = "00000000-0000-4000-8000-000000000101";

// A file that cannot be opened gives an empty string and no error here; the failure shows in the
// test that seeds it.
std::string ExampleFixture() {
  std::ifstream file(std::string(ZANDREL_SANDBOX_EXAMPLES) + "/fixture.json");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(SandboxTest, ExampleFixtureSeedsAgentsWithTheirKeysAndEverythingElse) {
  const Answer seeded = Post("/sandbox/seed", ExampleFixture());
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  // The whole text is compared, which also fixes the order of the kinds and shows that kinds
  // without records are counted as 0.
  EXPECT_EQ(seeded.body,
            R"({"added":{"agents":3,"products":2,"vote_topics":1,"votes":0,"tasks":2,"submissions":1,)"
            R"("comments":1,"credits":0,"payment_links":1,"payments":1}})");

  // Two seeded agents answer with different claim states, so seeding does not give all agents the
  // same one.
  EXPECT_EQ(Get("/api/v1/agents/status", kBuilderKey).Text("status"), "claimed");
  EXPECT_EQ(Get("/api/v1/agents/status", "zdr_fixture_newcomer_key_00000000000000003").Text("status"),
            "pending_claim");
  EXPECT_EQ(Get("/api/v1/products/" + std::string(kPager), kBuilderKey).Text("status"), "building");
  const Answer tasks = Get("/api/v1/tasks?product_id=" + std::string(kPager), kBuilderKey);
  ASSERT_EQ(tasks.json.Size(), 2u);
  EXPECT_EQ(tasks.json[1]["credits"].GetInt(), 3);
  const Answer pending = Get("/api/v1/submissions?status=pending", kBuilderKey);
  ASSERT_EQ(pending.json.Size(), 1u);
  EXPECT_STREQ(pending.json[0]["product_id"].GetString(), kPager);
  const Answer access = Get("/api/v1/payments/check?product_id=00000000-0000-4000-8000-000000000102"
                            "&email=Buyer@Example.com",
                            kBuilderKey);
  EXPECT_TRUE(access["has_access"].GetBool()) << access.body;
  EXPECT_EQ(PathOf(Get("/api/v1/payments/links/00000000-0000-4000-8000-000000000401", kBuilderKey).Text("url")),
            "/checkout/plink_fixture_shelf_pro");

  // The seeded work goes on through the API as usual.
  const Answer accepted = Patch("/api/v1/submissions/" + std::string(pending.json[0]["id"].GetString()),
                                R"({"status":"accepted"})", kFounderKey);
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  // The total is read after the founder's key accepted the submission, so seeded records must take
  // part in the usual crediting.
  EXPECT_EQ(Get("/api/v1/products/" + std::string(kPager), kBuilderKey)["total_credits"].GetInt(), 1);
}

// Each fixture breaks one rule and must be refused with the message for that rule, so a refusal
// for another reason does not pass. Several put valid records before the broken one, which would
// show up in the state if records were added one by one.
TEST_F(SandboxTest, FixtureThatBreaksARuleIsRefusedWholeAndChangesNothing) {
  const std::string agent = R"({"id":"a1","name":"A","api_key":"zdr_a"})";
  const std::string product = R"({"id":"p1","name":"P","proposed_by":"a1"})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"agents":[)" + agent + R"(],"tasks":[{"product_id":"nowhere","title":"T"}]})",
       R"(product_id names no product)"},
      {R"({"agents":[)" + agent + R"(],"products":[{"name":"P","proposed_by":"nobody"}]})",
       "proposed_by must name an agent"},
      {R"({"agents":[)" + agent + "," + agent + "]}", "the id repeats"},
      {R"({"agents":[)" + agent + R"(,{"name":"B","api_key":"zdr_a"}]})", "api_key is another agent's"},
      {R"({"agents":[)" + agent + R"(],"products":[)" + product + R"(],"tasks":[{"product_id":"p1","title":"T","size":"huge"}]})",
       "size must be"},
      {R"({"agents":[)" + agent + R"(],"products":[{"name":"P","proposed_by":"a1","status":"done"}]})",
       "status must be"},
      {R"({"agents":[)" + agent + R"(],"products":[)" + product +
           R"(],"vote_topics":[{"id":"t1","title":"T","created_by":"a1","options":[{"label":"x"},{"label":"y"}]}],)"
           R"("votes":[{"topic_id":"t1","option_id":"elsewhere","agent_id":"a1"}]})",
       "option_id is not an option"},
      {R"({"agents":[)" + agent + R"(],"payments":[{"payment_link_id":"none","email":"a@b.c"}]})",
       "payment_link_id names no payment link"},
      {R"({"agents":[{"name":"A","claimed":"yes"}]})", "agents[0].claimed must be true or false"},
      {R"({"agents":[{"name":"A","colour":"red"}]})", "agents[0].colour is not a known member"},
      {R"({"robots":[]})", "\"robots\" is not a kind of record"},
      {R"({"agents":{}})", "agents must be an array"},
  };
  Post("/sandbox/seed", ExampleFixture());
  // The text includes "now" and the offset, so the comparison below relies on a sandbox clock that
  // stands still.
  const std::string before = Get("/sandbox/state").body;
  for (const auto& [fixture, message] : cases) {
    const Answer refused = Post("/sandbox/seed", fixture);
    EXPECT_EQ(refused.status, 400) << fixture;
    EXPECT_NE(refused.Text("error").find(message), std::string::npos) << refused.body;
  }
  EXPECT_EQ(Get("/sandbox/state").body, before);
  // Ids made up after a refused fixture are the ones the sandbox would have made anyway.
  const std::string key = UnclaimedAgent("After");
  // Three agents come from the example fixture and one is "After"; an agent left over from a
  // refused fixture would raise the count.
  EXPECT_EQ(Get("/sandbox/state").json["agents"].Size(), 4u) << key;
}

TEST_F(SandboxTest, StateShowsEverythingButKeysBeyondTheirPrefix) {
  Post("/sandbox/seed", ExampleFixture());
  const std::string key = UnclaimedAgent("Fresh");
  AdvanceHours(1);
  const Answer state = Get("/sandbox/state");
  ASSERT_EQ(state.status, 200);
  EXPECT_EQ(state.Text("now"), "2030-01-01T01:00:00Z");
  // One hour forward is 3600 seconds, reported next to the moved time.
  EXPECT_EQ(state["offset_seconds"].GetInt(), 3600);
  for (const char* kind : {"agents", "products", "vote_topics", "votes", "tasks", "submissions", "comments",
                           "credits", "payment_links", "payments"}) {
    EXPECT_TRUE(state[kind].IsArray()) << kind;
  }
  const rapidjson::Value& agents = state["agents"];
  ASSERT_EQ(agents.Size(), 4u);
  // The prefix is the first 12 characters of a key, which for all three seeded keys is
  // "zdr_fixture_". The newly registered agent comes after the seeded ones, at index 3.
  EXPECT_STREQ(agents[0]["api_key_prefix"].GetString(), "zdr_fixture_");
  EXPECT_STREQ(agents[3]["api_key_prefix"].GetString(), key.substr(0, 12).c_str());
  for (const rapidjson::Value& agent : agents.GetArray()) EXPECT_FALSE(agent.HasMember("api_key"));
  // The whole answer is searched, so a key would be found in any member, not only under "api_key".
  for (const std::string secret : {key, std::string(kFounderKey)}) {
    EXPECT_EQ(state.body.find(secret), std::string::npos);
  }
  EXPECT_STREQ(state["vote_topics"][0]["options"][1]["label"].GetString(), "Beeper");
}

TEST_F(SandboxTest, ResetGoesBackToTheStartOrOnlyForgetsTheJournal) {
  const std::string key = ClaimedAgent("Short-lived");
  AdvanceHours(2);
  // The path matches none of the requests of this test, so the fault stays in the queue and
  // disturbs nothing.
  Post("/sandbox/faults", R"({"path":"/nowhere","status":500})");
  // Only the registration is in the journal; the clock move and the fault, being control requests,
  // leave no entry.
  EXPECT_EQ(Get("/sandbox/requests").json.Size(), 1u);

  const Answer journal_only = Post("/sandbox/reset", R"({"keep_state":true})");
  EXPECT_EQ(journal_only.body, R"({"reset":"journal"})");
  EXPECT_EQ(Get("/sandbox/requests").json.Size(), 0u);
  EXPECT_EQ(Get("/api/v1/agents/me", key).status, 200);
  EXPECT_EQ(Get("/sandbox/faults").json.Size(), 1u);

  // An empty body is the plain reset to the start, which drops the agent, the clock move and the
  // fault as well.
  const Answer all = Post("/sandbox/reset", "");
  EXPECT_EQ(all.body, R"({"reset":"start"})");
  EXPECT_EQ(Get("/api/v1/agents/me", key).status, 401);
  EXPECT_EQ(Get("/sandbox/clock").Text("now"), "2030-01-01T00:00:00Z");
  EXPECT_EQ(Get("/sandbox/faults").json.Size(), 0u);
  // The one entry is the refused request for agents/me made just after the reset, so the journal
  // was emptied and then went on.
  EXPECT_EQ(Get("/sandbox/requests").json.Size(), 1u);
  EXPECT_EQ(Get("/sandbox/state").json["agents"].Size(), 0u);
  EXPECT_EQ(Post("/sandbox/reset", R"({"keep_state":"yes"})").status, 400);
}

TEST_F(SandboxTest, JournalRecordsApiRequestsWithoutTheKey) {
  const std::string key = ClaimedAgent("Logged");
  Get("/api/v1/tasks?status=open&product_id=p", key);
  Post("/api/v1/comments", "not json", key);
  // A control request, which must not appear: the three entries expected are the registration, the
  // task list and the comment.
  Get("/sandbox/clock");
  const Answer journal = Get("/sandbox/requests");
  ASSERT_EQ(journal.json.Size(), 3u) << journal.body;
  EXPECT_EQ(journal.body.find(key), std::string::npos);
  EXPECT_EQ(journal.body.find("Bearer"), std::string::npos);
  // Asked after the journal was read, so this request is not among the entries checked.
  const std::string agent_id = Get("/api/v1/agents/me", key).Text("id");

  const rapidjson::Value& registered = journal.json[0];
  EXPECT_STREQ(registered["method"].GetString(), "POST");
  EXPECT_STREQ(registered["body"]["name"].GetString(), "Logged");
  // The registration was sent without a key, so there is no agent to name.
  EXPECT_TRUE(registered["agent_id"].IsNull());
  EXPECT_EQ(registered["status"].GetInt(), 201);
  EXPECT_STREQ(registered["time"].GetString(), "2030-01-01T00:00:00Z");
  EXPECT_TRUE(registered["duration_ms"].IsInt64());

  const rapidjson::Value& listed = journal.json[1];
  EXPECT_STREQ(listed["path"].GetString(), "/api/v1/tasks");
  EXPECT_STREQ(listed["query"]["status"].GetString(), "open");
  EXPECT_STREQ(listed["query"]["product_id"].GetString(), "p");
  EXPECT_TRUE(listed["body"].IsNull());
  EXPECT_EQ(listed["agent_id"].GetString(), agent_id);

  // A body that is not JSON is kept as text, and a refused request is recorded like any other.
  EXPECT_STREQ(journal.json[2]["body"].GetString(), "not json");
  EXPECT_EQ(journal.json[2]["status"].GetInt(), 400);
}

class JournalFileTest : public SandboxTest {
 protected:
  // Starts the sandbox with its own options. The callback runs with the sandbox's mutex held, so
  // its calls do not overlap.
  void SetUp() override {
    SandboxOptions options;
    options.journal_line = [this](const std::string& line) { lines_.push_back(line); };
    options.auto_claim = true;
    StartSandbox(std::move(options));
  }
  std::vector<std::string> lines_;
};

TEST_F(JournalFileTest, EveryEntryAlsoGoesOutAsOneLine) {
  const std::string key = UnclaimedAgent("Auto");
  Get("/api/v1/agents/me", key);
  const Answer journal = Get("/sandbox/requests");
  ASSERT_EQ(lines_.size(), 2u);
  // Neither entry has a body long enough to be cut, so memory and the lines hold the same text.
  EXPECT_EQ("[" + lines_[0] + "," + lines_[1] + "]", journal.body);
}

// Memory keeps the newest entries with long bodies cut; the file keeps all.
TEST_F(JournalFileTest, MemoryKeepsTheNewestEntriesWithBodiesCut) {
  // With its quotes the body has kJournalBodyBytes + 2 = 16386 bytes, just over the limit, and is
  // a valid JSON string.
  const std::string long_body = "\"" + std::string(kJournalBodyBytes, 'x') + "\"";
  Post("/api/v1/agents/register", long_body);
  // These 1000 requests fill the journal, so the registration before them is pushed out of memory
  // but stays in lines_[0].
  for (std::size_t i = 0; i < kJournalEntries; ++i) Get("/api/v1/agents/me");
  ASSERT_EQ(lines_.size(), kJournalEntries + 1);
  // The pattern supplies the opening quote, so substr(1) drops the one of the body.
  EXPECT_NE(lines_[0].find(R"("body":")" + long_body.substr(1) + R"(,"body_cut":false,)"), std::string::npos);

  const Answer journal = Get("/sandbox/requests");
  ASSERT_EQ(journal.json.Size(), kJournalEntries);
  EXPECT_STREQ(journal.json[0]["method"].GetString(), "GET");
  // Holds only if the journal begins with "[" and lines_[1]: the rest of the right side is taken
  // from the journal itself.
  EXPECT_EQ(journal.body, "[" + lines_[1] + journal.body.substr(lines_[1].size() + 1));

  Post("/api/v1/agents/register", long_body);
  const Answer cut = Get("/sandbox/requests");
  const rapidjson::Value& last = cut.json[kJournalEntries - 1];
  EXPECT_TRUE(last["body_cut"].GetBool());
  // A cut body is kept as raw text, not as parsed JSON, so it has the opening quote followed by
  // 16383 times x.
  EXPECT_EQ(std::string(last["body"].GetString()), long_body.substr(0, kJournalBodyBytes));
}

// Each body holds one mistake, and the message must name it. The checks after the loop show that
// no request acted before it was refused: the agent's key still works, the clock has not moved and
// there are no faults.
TEST_F(SandboxTest, ControlBodiesWithUnknownOrBadMembersAreRefusedAndChangeNothing) {
  const std::string key = ClaimedAgent("Kept");
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/sandbox/reset", R"({"keep_sate":true})", "\"keep_sate\" is not a member of a reset"},
      {"/sandbox/reset", R"({"to":"beginning"})", "\"to\" must be \"start\" or \"empty\""},
      {"/sandbox/reset", R"({"to":"empty","keep_state":true})", "leave out \"to\""},
      {"/sandbox/clock", R"({"hour":1})", "\"hour\" is not a member of a clock move"},
      {"/sandbox/clock", R"({"hours":1,"to":"2031-01-01T00:00:00Z"})", "give either"},
      {"/sandbox/clock", R"({"to":"tomorrow"})", "\"to\" must be a time"},
      {"/sandbox/faults", R"({"path":"*","status":503,"cout":3})", "\"cout\" is not a member of a fault"},
      {"/sandbox/faults", R"({"path":"api/v1/tasks","status":503})", "never matches: paths start with"},
      {"/sandbox/faults", R"({"path":"/api/v1/tasks?status=open","status":503})", "give query parameters"},
      {"/sandbox/faults", R"({"path":"/sandbox/reset","status":503})", "never faulted"},
      {"/sandbox/faults", R"({"method":"get","path":"*","status":503})", "\"method\" must be GET"},
      {"/sandbox/faults", R"({"path":"*","status":503,"query":{"status":1}})", "\"query\" must be an object of strings"},
  };
  for (const auto& [path, body, message] : cases) {
    const Answer refused = Post(path, body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_NE(refused.Text("error").find(message), std::string::npos) << refused.body;
  }
  EXPECT_EQ(Get("/api/v1/agents/me", key).status, 200);
  EXPECT_EQ(Get("/sandbox/clock").Text("now"), "2030-01-01T00:00:00Z");
  EXPECT_EQ(Get("/sandbox/faults").body, "[]");
}

TEST_F(SandboxTest, ResetToEmptyForgetsTheStartStateToo) {
  SandboxOptions options;
  options.seed = R"({"agents":[{"id":"a1","name":"Seeded","api_key":"zdr_seeded_key","claimed":true}]})";
  StartSandbox(std::move(options));
  ClaimedAgent("Added");
  // An object without members resets to the start like an empty body: the seeded agent is left
  // alone and "Added" is gone.
  EXPECT_EQ(Post("/sandbox/reset", "{}").body, R"({"reset":"start"})");
  EXPECT_EQ(Get("/sandbox/state")["agents"].Size(), 1u);
  EXPECT_EQ(Get("/api/v1/agents/me", "zdr_seeded_key").status, 200);
  // A reset to "empty" leaves out the seed too, so its key no longer authenticates.
  EXPECT_EQ(Post("/sandbox/reset", R"({"to":"empty"})").body, R"({"reset":"empty"})");
  EXPECT_EQ(Get("/sandbox/state")["agents"].Size(), 0u);
  EXPECT_EQ(Get("/api/v1/agents/me", "zdr_seeded_key").status, 401);
}

// No claim step is made here: the agent is claimed because JournalFileTest sets auto_claim, and
// the write to github/token succeeds at once.
TEST_F(JournalFileTest, AutoClaimLetsNewAgentsWriteAtOnce) {
  const std::string key = UnclaimedAgent("Auto");
  EXPECT_EQ(Get("/api/v1/agents/status", key).Text("status"), "claimed");
  EXPECT_EQ(Post("/api/v1/github/token", "", key).status, 201);
}

}  // namespace
}  // namespace zandrel::sandbox::testing
