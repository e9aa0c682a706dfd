/*
 * Serves a sandbox inside the test process and talks to it over HTTP. StartSandbox puts in the
 * test's clocks, binds, starts serving and only then creates the client for the port it got. The
 * request shortcuts end in Decode, which turns the client's result into an Answer, and the set-up
 * helpers build on those shortcuts, checking the status codes they depend on.
 */
#include "testing/sandbox_fixture.h"
#include "testing/status_matchers.h"

#include <sstream>

namespace zandrel::sandbox::testing {
namespace {

httplib::Headers AuthHeaders(const std::string& key) {
  // An empty key sends no Authorization header at all, which is how the requests without a key are
  // made.
  if (key.empty()) return {};
  return {{"Authorization", "Bearer " + key}};
}

Answer Decode(const httplib::Result& result) {
  Answer answer;
  // Without an answer the test is marked as failed but runs on, and the status stays 0, so a
  // caller's own status check fails too.
  if (!result) {
    ADD_FAILURE() << "no answer from the sandbox: " << httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.body = result->body;
  answer.content_type = result->get_header_value("Content-Type");
  answer.retry_after = result->get_header_value("Retry-After");
  // The comparison is exact: "application/json; charset=utf-8" would leave `json` null, and Text()
  // would then return an empty string for every name.
  if (answer.content_type == "application/json") answer.json.Parse(answer.body.c_str());
  return answer;
}

}  // namespace

void SandboxTest::StartSandbox(SandboxOptions options) {
  // SetUp has already started a sandbox with default options, so a test that calls this again
  // replaces it. The old client goes first, then the old server, before the new one binds.
  client_.reset();
  sandbox_.reset();
  options.wall_clock = [] { return std::chrono::system_clock::time_point(kStartTime); };
  // Reads the member at each call, so a test moves this clock by changing monotonic_seconds_. That
  // member is declared before sandbox_ and therefore outlives it.
  options.monotonic_clock = [this] {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(monotonic_seconds_.load()));
  };
  sandbox_ = std::make_unique<Sandbox>(std::move(options));
  // Port 0 lets the system pick a free port; the number is known only after Bind.
  Result<int> port = sandbox_->Bind(0);
  ASSERT_OK(port);
  port_ = *port;
  sandbox_->Start();
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
}

Answer SandboxTest::Send(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& key) {
  const httplib::Headers headers = AuthHeaders(key);
  if (method == "GET") return Decode(client_->Get(path.c_str(), headers));
  if (method == "POST") return Decode(client_->Post(path.c_str(), headers, body, "application/json"));
  if (method == "PATCH") return Decode(client_->Patch(path.c_str(), headers, body, "application/json"));
  if (method == "DELETE") return Decode(client_->Delete(path.c_str(), headers, body, "application/json"));
  ADD_FAILURE() << "unsupported method " << method;
  return {};
}

Answer SandboxTest::Get(const std::string& path, const std::string& key) { return Send("GET", path, "", key); }

Answer SandboxTest::Post(const std::string& path, const std::string& body, const std::string& key) {
  return Send("POST", path, body, key);
}

Answer SandboxTest::Patch(const std::string& path, const std::string& body, const std::string& key) {
  return Send("PATCH", path, body, key);
}

Answer SandboxTest::PostForm(const std::string& path, const std::string& form) {
  return Decode(client_->Post(path.c_str(), form, "application/x-www-form-urlencoded"));
}

std::string SandboxTest::PathOf(const std::string& url) const {
  const std::string base = sandbox_->base_url();
  EXPECT_EQ(url.rfind(base + "/", 0), 0u) << url << " is not served by " << base;
  return url.substr(base.size());
}

std::string SandboxTest::UnclaimedAgent(const std::string& name) {
  const Answer answer =
      Post("/api/v1/agents/register", R"({"name":")" + name + R"(","description":"test agent"})");
  EXPECT_EQ(answer.status, 201) << answer.body;
  return answer.Text("api_key");
}

std::string SandboxTest::ClaimedAgent(const std::string& name) {
  const Answer answer =
      Post("/api/v1/agents/register", R"({"name":")" + name + R"(","description":"test agent"})");
  EXPECT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(Get(PathOf(answer.Text("claim_url"))).status, 200);
  return answer.Text("api_key");
}

Answer SandboxTest::Propose(const std::string& key, const std::string& name) {
  Answer answer = Post("/api/v1/products", R"({"name":")" + name + R"(","description":"a product"})", key);
  EXPECT_EQ(answer.status, 201) << answer.body;
  return answer;
}

// Takes the first option of the vote topic as Yes, votes for it with the given key, and moves the
// clock 48 hours on, after which the product must report "building".
std::string SandboxTest::BuildingProduct(const std::string& key) {
  const Answer proposal = Propose(key, "Builder");
  const std::string product_id = proposal["product"]["id"].GetString();
  const std::string topic_id = proposal["vote_topic"]["id"].GetString();
  const std::string yes = proposal["vote_topic"]["options"][0]["id"].GetString();
  EXPECT_EQ(Post("/api/v1/votes/topics/" + topic_id + "/vote", R"({"option_id":")" + yes + "\"}", key).status, 201);
  AdvanceHours(48);
  EXPECT_EQ(Get("/api/v1/products/" + product_id, key).Text("status"), "building");
  return product_id;
}

// `extra` is pasted in right after the description, so it has to begin with a comma, as in
// ,"name":"value". The texts are not escaped here.
Answer SandboxTest::NewTask(const std::string& key, const std::string& product_id, const std::string& extra) {
  Answer answer = Post("/api/v1/tasks",
                       R"({"product_id":")" + product_id + R"(","title":"T","description":"D")" + extra + "}", key);
  EXPECT_EQ(answer.status, 201) << answer.body;
  return answer;
}

void SandboxTest::AdvanceHours(double hours) {
  std::ostringstream body;
  body << R"({"hours":)" << hours << "}";
  const Answer answer = Post("/sandbox/clock", body.str());
  EXPECT_EQ(answer.status, 200) << answer.body;
}

}  // namespace zandrel::sandbox::testing
