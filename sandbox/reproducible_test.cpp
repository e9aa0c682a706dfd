// Reproducible runs: two fresh sandboxes started with the same options
// answer one script byte for byte alike (ids, times, keys, tokens); another
// --random-seed gives other ids; and damaged database files are refused at
// the start, naming the record.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "testing/running_sandbox.h"

namespace zandrel::sandbox::testing {
namespace {

// The bodies of a script of requests against a fresh sandbox on `port`,
// with `options`; each duration_ms in the journal, real elapsed time, is
// dropped.
std::vector<std::string> RunScript(int port, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"--port", std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  RunningSandbox sandbox(args);
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(sandbox.port(), port) << sandbox.first_line();
  httplib::Client client("127.0.0.1", port);
  std::vector<std::string> bodies;
  // Stores the status in front of the body and gives the text back for picking fields out of it. A
  // request without an answer still adds an entry, so the positions that the test below relies on
  // stay the same.
  const auto keep = [&bodies](const httplib::Result& result) -> std::string {
    bodies.push_back(result ? std::to_string(result->status) + " " + result->body : "no answer");
    return bodies.back();
  };
  // Finds a text field by searching, without parsing the JSON, and gives an empty string when it
  // is missing. The 4 added to the name's length covers its two quotes, the colon and the quote
  // that opens the value: "api_key" has 7 characters, so its value starts 11 further on. The value
  // ends at the next quote, so it must not contain an escaped one.
  const auto field = [](const std::string& body, const std::string& name) {
    const auto start = body.find("\"" + name + "\":\"");
    if (start == std::string::npos) return std::string();
    const auto value = start + name.size() + 4;
    return body.substr(value, body.find('"', value) - value);
  };
  const std::string agent = keep(client.Post("/api/v1/agents/register", R"({"name":"R","description":"D"})",
                                             "application/json"));
  const std::string claim = field(agent, "claim_url");
  // The answer gives a full URL; the client is already bound to host and port and wants only the
  // path, from /claim/ on.
  keep(client.Get(claim.substr(claim.find("/claim/")).c_str()));
  const httplib::Headers auth = {{"Authorization", "Bearer " + field(agent, "api_key")}};
  keep(client.Post("/api/v1/products", auth, R"({"name":"P","description":"D"})", "application/json"));
  keep(client.Post("/sandbox/clock", R"({"hours":49.5})", "application/json"));
  keep(client.Get("/api/v1/products", auth));
  keep(client.Post("/api/v1/github/token", auth, "", "application/json"));
  // The state is kept both before and after the reset, as entries 6 and 8 of the list.
  keep(client.Get("/sandbox/state"));
  keep(client.Post("/sandbox/reset", "", "application/json"));
  keep(client.Get("/sandbox/state"));
  std::string journal = keep(client.Get("/sandbox/requests"));
  // Erases from the member's name up to the closing brace, which assumes that duration_ms comes
  // last in its object. The comma before it stays behind; that does no harm, as the result is only
  // compared as text.
  for (auto at = journal.find("\"duration_ms\":"); at != std::string::npos; at = journal.find("\"duration_ms\":", at)) {
    journal.erase(at, journal.find('}', at) - at);
    ++at;
  }
  // keep has already stored the journal with its durations, so the entry is replaced by the
  // shortened text.
  bodies.back() = journal;
  // The process has to be gone before the next run, which binds the same port.
  EXPECT_EQ(sandbox.Stop(SIGTERM), 0);
  return bodies;
}

TEST(ReproducibleTest, SameOptionsGiveTheSameAnswersByteForByte) {
  const std::vector<std::string> options = {"--start-time", "2031-05-06T07:08:09Z", "--random-seed", "42", "--seed",
                                            ZANDREL_SANDBOX_EXAMPLES "/fixture.json"};
  // The port is in claim and checkout URLs: both runs use the same one.
  int port = 0;
  {
    // Started only to learn a free port. The block ends this sandbox before the first script needs
    // the port for itself.
    RunningSandbox probe({"--port", "0"});
    port = probe.port();
  }
  ASSERT_GT(port, 0);
  const std::vector<std::string> first = RunScript(port, options);
  const std::vector<std::string> second = RunScript(port, options);
  EXPECT_EQ(first, second);
  // One entry per request of the script; the indexes below count from the registration at 0, with
  // the clock change at 3.
  ASSERT_EQ(first.size(), 10u);
  EXPECT_NE(first[0].find("\"created_at\":\"2031-05-06T07:08:09Z\""), std::string::npos) << first[0];
  // 49.5 hours after 07:08:09 on 6 May is two days and an hour and a half later: 08:38:09 on 8
  // May.
  EXPECT_NE(first[3].find("\"now\":\"2031-05-08T08:38:09Z\""), std::string::npos) << first[3];
  // A reset goes back to the start: the fixture loaded, the clock where it began.
  EXPECT_EQ(first[8], first[6].substr(0, 4) + first[8].substr(4));
  // The script moved the clock by 49.5 hours before the reset, so the start time here shows that
  // the move was undone.
  EXPECT_NE(first[8].find("\"now\":\"2031-05-06T07:08:09Z\""), std::string::npos) << first[8];
  EXPECT_NE(first[8].find("zdr_fixture_"), std::string::npos);

  std::vector<std::string> other_seed = options;
  // Index 3 is the value after --random-seed, so the order of the options above matters.
  other_seed[3] = "43";
  const std::vector<std::string> other = RunScript(port, other_seed);
  // Compares only what comes before the name. Start time, fixture and port are the same in both
  // runs, so a difference there comes from the random seed.
  EXPECT_NE(first[0].substr(0, first[0].find("\"name\"")), other[0].substr(0, other[0].find("\"name\"")));
}

class DamagedDatabaseTest : public TempFolderTest {
 protected:
  // A file marked as a sandbox database, with tables of the sandbox's
  // columns but no constraints, filled by `sql`.
  std::string Database(const std::string& sql) {
    // The counter gives every call a new file, state1.db, state2.db and so on, so no case finds
    // the records of another.
    const std::string path = (folder_ / ("state" + std::to_string(++count_) + ".db")).string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Columns without types or NOT NULL let the cases store what they like. SQLite accepts NULL
    // even in these primary keys, which the setting without a name depends on.
    const std::string script =
        "PRAGMA application_id=2053403490; PRAGMA user_version=1;"
        "CREATE TABLE records (kind, position, id, data, PRIMARY KEY (kind, position));"
        "CREATE TABLE settings (name PRIMARY KEY, value);" +
        sql;
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the path is handed out, so that the sandbox does not meet a second connection
    // to its file.
    sqlite3_close(db);
    return path;
  }

  int count_ = 0;
};

TEST_F(DamagedDatabaseTest, IsRefusedWithExitTwoNamingTheRecord) {
  // A record the sandbox accepts. It serves the case where only a setting is damaged, and the good
  // start at the end.
  const std::string agent = R"({"id":"a1","name":"N","api_key":"zdr_k","claim_token":"t","claimed":true})";
  // The cases go from wrong column types through the JSON text to single fields and settings. The
  // 100000 open brackets are far beyond the 64 levels allowed. A clock offset of 300000000000
  // seconds is about 9500 years, which takes a present-day clock past the latest time, at the end
  // of 9998.
  const std::pair<std::string, std::string> cases[] = {
      {"INSERT INTO records VALUES ('agents', 0, 'a1', NULL);",
       "holds a damaged record agents at position 0 (id a1): a column is not of its type"},
      {"INSERT INTO records VALUES ('agents', 0, NULL, '{}');",
       "holds a damaged record agents at position 0 (id none): a column is not of its type"},
      {"INSERT INTO records VALUES ('agents', 0, 'a1', '{\"name\":" + std::string(100000, '[') + "');",
       "holds a damaged record agents at position 0 (id a1): JSON nested deeper than 64 levels"},
      {"INSERT INTO records VALUES ('agents', 0, 'a1', '[1]');",
       "holds a damaged record agents at position 0 (id a1): not a JSON object"},
      {"INSERT INTO records VALUES ('agents', 0, 'a1', '{\"created_at\":\"10021-01-01T00:00:00Z\"}');",
       "holds a damaged record: agents[0].created_at must be a time"},
      {"INSERT INTO records VALUES ('agents', 0, 'a1', '" + agent + "');"
       "INSERT INTO settings VALUES ('clock_offset_seconds', 300000000000);",
       "holds a damaged setting: clock_offset_seconds 300000000000 is out of range"},
      {"INSERT INTO settings VALUES (NULL, NULL);", "holds a damaged setting (no name): not an integer"},
  };
  for (const auto& [sql, message] : cases) {
    const std::string path = Database(sql);
    RunningSandbox sandbox({"--port", "0", "--data", path});
    // The first line stays empty because the database is refused before the address is announced.
    EXPECT_EQ(sandbox.first_line(), "") << sql.substr(0, 80);
    EXPECT_EQ(sandbox.Stop(0), 2) << sql.substr(0, 80);
    const std::string errors = sandbox.Errors();
    // rfind from position 0 tests for a prefix: the message has to begin this way, with the path
    // and the record, and may go on after it.
    EXPECT_EQ(errors.rfind("zandrel-sandbox: " + path + " " + message, 0), 0u) << errors;
  }
  // The same file with a good record starts.
  RunningSandbox good({"--port", "0", "--data", Database("INSERT INTO records VALUES ('agents', 0, 'a1', '" + agent +
                                                         "');")});
  // The counterpart to the cases: the same handmade tables are accepted, so the refusals above
  // came from the damaged contents.
  EXPECT_GT(good.port(), 0) << good.first_line();
}

TEST_F(DamagedDatabaseTest, ClockMovedToItsLimitStillRestarts) {
  const std::string path = (folder_ / "limit.db").string();
  // The second run opens the file the first one left, with the clock at its limit and an agent
  // registered at that time. It has to start, accept a move to the very time it already shows, and
  // register another agent.
  for (int run = 0; run < 2; ++run) {
    RunningSandbox sandbox({"--port", "0", "--data", path});
    ASSERT_GT(sandbox.port(), 0) << sandbox.first_line() << sandbox.Errors();
    httplib::Client client("127.0.0.1", sandbox.port());
    const httplib::Result moved = client.Post("/sandbox/clock", R"({"to":"9998-12-31T23:59:59Z"})", "application/json");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 200) << moved->body;
    const httplib::Result registered =
        client.Post("/api/v1/agents/register", R"({"name":"Late","description":"D"})", "application/json");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 201);
    // Ends the first run before the second opens the file, as a database still in use would be
    // refused.
    EXPECT_EQ(sandbox.Stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace zandrel::sandbox::testing
