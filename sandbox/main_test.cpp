// The executable: its announcement line, which scripts wait for, its exit
// statuses, a port or a data file that another sandbox holds, and a
// SIGKILL in the middle of a burst of writes.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "testing/running_sandbox.h"

namespace zandrel::sandbox::testing {
namespace {

class SandboxExecutableTest : public TempFolderTest {
 protected:
  // data_ is built from folder_, so the base class's SetUp comes first. Only the path is made
  // here: the first sandbox started with --data finds no file and creates it.
  void SetUp() override {
    TempFolderTest::SetUp();
    data_ = (folder_ / "state.db").string();
  }

  std::string data_;
};

// Port 0 lets the system choose, so tests running side by side do not collide; the port then has
// to come from the announcement line. The key in the second request belongs to no agent, and the
// journal is still expected to hold that request, with status 401 and a null agent_id.
TEST_F(SandboxExecutableTest, FirstLineNamesTheAddressItServesAndTheJournalFileGrows) {
  const std::string journal = (folder_ / "requests.jsonl").string();
  RunningSandbox sandbox({"--port", "0", "--journal", journal});
  ASSERT_GT(sandbox.port(), 0) << sandbox.first_line();
  httplib::Client client("127.0.0.1", sandbox.port());
  const httplib::Result clock = client.Get("/sandbox/clock");
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->status, 200);
  const httplib::Result me = client.Get("/api/v1/agents/me", {{"Authorization", "Bearer zdr_unknown"}});
  ASSERT_TRUE(me);
  EXPECT_EQ(sandbox.Stop(SIGTERM), 0);

  const int file = open(journal.c_str(), O_RDONLY);
  const std::string lines = ReadAll(file);
  close(file);
  // regex_match has to cover the whole text, so the file holds exactly one line: the earlier GET
  // /sandbox/clock left no entry, since only requests under /api/ are journaled.
  EXPECT_TRUE(std::regex_match(lines, std::regex(R"(\{"time":"[^"]+","method":"GET","path":"/api/v1/agents/me",)"
                                                 R"("query":\{\},"body":null,"body_cut":false,"agent_id":null,"status":401,)"
                                                 R"("duration_ms":\d+\}\n)")))
      << lines;
}

// Neither run gets as far as serving, so both end by themselves and the statuses are those main
// returns: 0 after the help, 2 after a parse error. The help goes to standard output and the error
// to standard error, which is why the second first_line is empty.
TEST_F(SandboxExecutableTest, HelpSucceedsAndBadOptionsFail) {
  RunningSandbox help({"--help"});
  EXPECT_EQ(help.first_line(), "Usage: zandrel-sandbox [options]");
  EXPECT_EQ(help.Stop(0), 0);
  RunningSandbox bad({"--port", "nine"});
  EXPECT_EQ(bad.first_line(), "");
  EXPECT_EQ(bad.Stop(0), 2);
  EXPECT_EQ(bad.Errors(), "zandrel-sandbox: --port must be a whole number from 0 to 65535, not \"nine\" (see --help)\n");
}

// Both later starts fail before main prints its announcement, hence the empty first lines. The
// first sandbox has to stay alive to the end of the test, as it holds the port and the file they
// clash with.
TEST_F(SandboxExecutableTest, PortOrDataFileInUseEndsTheStart) {
  RunningSandbox first({"--port", "0", "--data", data_});
  ASSERT_GT(first.port(), 0) << first.first_line();
  const std::string port = std::to_string(first.port());

  // Without --data the port is all this start can clash on; the next one asks for port 0, so that
  // only the file is left to clash.
  RunningSandbox same_port({"--port", port});
  EXPECT_EQ(same_port.first_line(), "");
  EXPECT_EQ(same_port.Stop(0), 2);
  EXPECT_EQ(same_port.Errors(), "zandrel-sandbox: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");

  RunningSandbox same_file({"--port", "0", "--data", data_});
  EXPECT_EQ(same_file.first_line(), "");
  EXPECT_EQ(same_file.Stop(0), 2);
  EXPECT_EQ(same_file.Errors(), "zandrel-sandbox: " + data_ + " is in use by another zandrel-sandbox (the database is locked)\n");

  // The first sandbox still has the port and the file to itself.
  httplib::Client client("127.0.0.1", first.port());
  // Each registration changes the state, so a 201 shows that the refused starts took neither the
  // port nor the database away from the first sandbox.
  for (int i = 0; i < 8; ++i) {
    const httplib::Result answer = client.Post("/api/v1/agents/register", R"({"name":"A","description":"D"})",
                                               "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 201);
  }
}

TEST_F(SandboxExecutableTest, SigkillDuringABurstOfWritesLosesNoAnsweredWrite) {
  // Filled by the writer thread alone and read here only after the join, so it needs no lock.
  // While both threads run they share just the atomics count and done.
  std::set<std::string> answered;
  {
    // With --auto-claim the agent starts claimed, and the writer can go straight to its proposals
    // with no claim step between.
    RunningSandbox sandbox({"--port", "0", "--data", data_, "--auto-claim"});
    ASSERT_GT(sandbox.port(), 0) << sandbox.first_line();
    httplib::Client client("127.0.0.1", sandbox.port());
    const httplib::Result registered = client.Post("/api/v1/agents/register", R"({"name":"A","description":"D"})",
                                                   "application/json");
    ASSERT_TRUE(registered);
    rapidjson::Document agent;
    agent.Parse(registered->body.c_str());
    const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + agent["api_key"].GetString()}};

    // Proposals write a product and its vote topic in one transaction.
    std::atomic<int> count{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
      httplib::Client writes("127.0.0.1", sandbox.port());
      // The bound ends the thread even if the kill never came. The usual way out is the break
      // below, when the killed process gives no answer; only ids from a 201 answer enter the set.
      for (int i = 0; i < 5000; ++i) {
        const httplib::Result answer =
            writes.Post("/api/v1/products", auth, R"({"name":"P","description":"D"})", "application/json");
        if (!answer || answer->status != 201) break;
        rapidjson::Document proposal;
        proposal.Parse(answer->body.c_str());
        answered.insert(proposal["product"]["id"].GetString());
        // Raised after the insert, so that a count of 100 means the hundredth id is already
        // stored.
        ++count;
      }
      // Lets the waiting loop end when the writer stops early; without it a failure before the
      // hundredth answer would leave the test waiting forever.
      done = true;
    });
    // The kill comes while the writer is sending: it never waits for answers.
    while (count < 100 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kill has to precede the join: joining first would wait for all 5000 proposals, and the
    // signal would then hit an idle process.
    sandbox.Stop(SIGKILL);
    writer.join();
  }
  ASSERT_GE(answered.size(), 100u);

  // Opens the same file after the kill, so whatever is read below comes from the disk and not from
  // the memory of the first process.
  RunningSandbox restarted({"--port", "0", "--data", data_});
  ASSERT_GT(restarted.port(), 0) << restarted.first_line();
  httplib::Client client("127.0.0.1", restarted.port());
  const httplib::Result state = client.Get("/sandbox/state");
  ASSERT_TRUE(state);
  rapidjson::Document json;
  json.Parse(state->body.c_str());
  std::set<std::string> products, topics;
  for (const rapidjson::Value& product : json["products"].GetArray()) products.insert(product["id"].GetString());
  for (const rapidjson::Value& topic : json["vote_topics"].GetArray()) topics.insert(topic["product_id"].GetString());
  for (const std::string& id : answered) EXPECT_EQ(products.count(id), 1u) << id;
  // At most the one write in flight was committed without its answer.
  EXPECT_LE(products.size(), answered.size() + 1);
  // Equal sets rule out half a transaction in both directions, a product without its topic and a
  // topic without its product, even for a write whose answer never arrived.
  EXPECT_EQ(topics, products);
}

// The program itself against queued faults: what an agent developer's suite
// would check about their own client.
TEST_F(SandboxExecutableTest, ZandrelWaitsAsInjectedRetryAfterValuesSay) {
  RunningSandbox sandbox({"--port", "0"});
  ASSERT_GT(sandbox.port(), 0) << sandbox.first_line();
  httplib::Client client("127.0.0.1", sandbox.port());
  const httplib::Result registered =
      client.Post("/api/v1/agents/register", R"({"name":"A","description":"D"})", "application/json");
  ASSERT_TRUE(registered);
  rapidjson::Document agent;
  agent.Parse(registered->body.c_str());
  const std::string base = "http://127.0.0.1:" + std::to_string(sandbox.port());
  // The order of the redirections matters: 2>&1 first points standard error at the pipe, then
  // standard output alone is thrown away. The other way round both would be lost. HOME and APPDATA
  // point at the test's folder instead of the user's own.
  const std::string command = "NO_UPDATE_CHECK=true HOME='" + folder_.string() + "' APPDATA='" + folder_.string() +
                              "' " ZANDREL_BINARY " agents me --api-key " + agent["api_key"].GetString() +
                              " --base-url " + base + " 2>&1 >/dev/null";
  // None of these values asks for a real wait, which keeps the test quick. "+0" is expected back
  // as 0s, without its sign.
  const std::pair<const char*, const char*> cases[] = {{"0", "0s"}, {"-1", "-1s"}, {"+0", "0s"}};
  for (const auto& [value, wait] : cases) {
    // A count of 2 fails the first two attempts and lets the third through, hence two lines of
    // errors and exit status 0. Each case uses up its own faults, so none are left for the next.
    const httplib::Result queued = client.Post(
        "/sandbox/faults", std::string(R"({"path":"/api/v1/agents/me","count":2,"retry_after":")") + value + "\"}",
        "application/json");
    ASSERT_TRUE(queued);
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    // Reads to the end of the output before pclose, which closes the stream and gives the exit
    // status.
    const std::string errors = ReadAll(fileno(run));
    EXPECT_EQ(pclose(run), 0) << value;
    EXPECT_EQ(errors, std::string("Rate limited. Retrying in ") + wait + "...\nRate limited. Retrying in " + wait +
                          "...\n");
  }
}

}  // namespace
}  // namespace zandrel::sandbox::testing
