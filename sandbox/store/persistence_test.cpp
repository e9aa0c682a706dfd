// The state in a database file: a restart keeps everything and goes on with
// new ids, and a file that is not a sandbox database of this version is
// refused and left as it was.
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "store/state_store.h"
#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

namespace fs = std::filesystem;

// Runs the sandbox on a database file in a temporary folder of its own, so that a test can stop it
// and start another on the same file.
class PersistenceTest : public SandboxTest {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "sandbox-data.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string and holds the
    // real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    data_ = folder_ / "state.db";
    Restart();
  }
  void TearDown() override {
    // The client and the sandbox go first, so that the database is no longer in use when its
    // folder is removed.
    client_.reset();
    sandbox_.reset();
    fs::remove_all(folder_);
  }
  void Restart() {
    // SetUp calls this on a path with no file yet; a later call in a test starts from what the
    // sandbox before it stored.
    SandboxOptions options;
    options.data_file = data_.string();
    StartSandbox(std::move(options));
  }
  // Every id in the state view: records and vote options.
  std::vector<std::string> AllIds() {
    const Answer state = Get("/sandbox/state");
    std::vector<std::string> ids;
    for (const auto& kind : state.json.GetObject()) {
      // Skips members such as "now" and "offset_seconds", which are not lists of records.
      if (!kind.value.IsArray()) continue;
      for (const rapidjson::Value& record : kind.value.GetArray()) {
        ids.emplace_back(record["id"].GetString());
        if (!record.HasMember("options")) continue;
        // Options have ids of their own, so they are collected along with the topic's id.
        for (const rapidjson::Value& option : record["options"].GetArray()) ids.emplace_back(option["id"].GetString());
      }
    }
    return ids;
  }

  fs::path folder_;
  fs::path data_;
};

// Fills the state with many kinds of record, restarts, and compares. New records are then added to
// show that ids do not start over, and a reset is followed by a second restart.
TEST_F(PersistenceTest, RestartKeepsEverythingAndIdsGoOn) {
  const std::string founder = ClaimedAgent("Founder");
  const std::string builder = ClaimedAgent("Builder");
  const std::string product = BuildingProduct(founder);
  const std::string task = NewTask(founder, product, R"(,"size":"large")").Text("id");
  const Answer submission =
      Post("/api/v1/submissions", R"({"task_id":")" + task + R"(","pr_url":"https://github.com/o/r/pull/1"})", builder);
  Patch("/api/v1/submissions/" + submission.Text("id"), R"({"status":"accepted"})", founder);
  Post("/api/v1/comments", R"({"product_id":")" + product + R"(","body":"Nice"})", builder);
  const Answer link = Post("/api/v1/payments/links", R"({"product_id":")" + product + R"(","name":"Pro","amount":999})", founder);
  const std::string checkout = PathOf(link.Text("url"));
  PostForm(checkout, "email=buyer@example.com");
  Post("/api/v1/votes/topics", R"({"title":"Colour","options":["red","blue"]})", builder);
  // The whole answer is compared as text, including "now", so the test relies on the fixture's
  // clock standing still.
  const std::string before = Get("/sandbox/state").body;
  const std::vector<std::string> old_ids = AllIds();

  Restart();
  EXPECT_EQ(Get("/sandbox/state").body, before);
  // The 3 credits come from the accepted submission to the large task, so the result of accepting
  // it must survive as well.
  EXPECT_EQ(Get("/api/v1/products/" + product, builder)["total_credits"].GetInt(), 3);
  // The helpers above moved the clock 48 hours, or 172800 seconds; the offset has to be stored
  // along with the records.
  EXPECT_EQ(Get("/sandbox/clock")["offset_seconds"].GetInt(), 48 * 3600);
  // Checkout links carry the port in use now.
  const Answer links = Get("/api/v1/payments/links?product_id=" + product, founder);
  EXPECT_EQ(PathOf(links.json[0]["url"].GetString()), checkout);

  ClaimedAgent("Late");
  Propose(builder, "Second");
  const std::vector<std::string> ids = AllIds();
  EXPECT_EQ(ids.size(), old_ids.size() + 5);  // agent, product, topic and its two options
  // A set drops duplicates, so equal sizes mean that no new id repeats a stored one.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

  // A reset to empty empties the file as well.
  EXPECT_EQ(Post("/sandbox/reset", R"({"to":"empty"})").body, R"({"reset":"empty"})");
  Restart();
  EXPECT_EQ(AllIds().size(), 0u);
}

// The first half starts twice with the same fixture on one file; the second checks how a faulty
// fixture is reported.
TEST_F(PersistenceTest, SeedLoadsOnlyIntoAnEmptyState) {
  const std::string fixture =
      R"({"agents":[{"id":"a1","name":"Seeded","api_key":"zdr_seeded","claimed":true}],)"
      R"("products":[{"id":"p1","name":"P","proposed_by":"a1"}]})";
  const auto start = [&](const std::string& seed) {
    SandboxOptions options;
    options.data_file = data_.string();
    options.seed = seed;
    options.seed_name = "fixture.json";
    StartSandbox(std::move(options));
  };
  start(fixture);  // the file SetUp made is still empty
  // The fixture gives the product no status, and it reads as "building".
  EXPECT_EQ(Get("/api/v1/products/p1", "zdr_seeded").Text("status"), "building");
  UnclaimedAgent("Later");
  start(fixture);
  // The file now holds an agent, so the second start must skip the fixture: the two are Seeded and
  // Later.
  EXPECT_EQ(Get("/sandbox/state")["agents"].Size(), 2u);

  // The file may be deleted only once the running sandbox has let go of it. Without the deletion,
  // the stored records would keep the broken fixture from being loaded.
  client_.reset();
  sandbox_.reset();
  fs::remove(data_);
  SandboxOptions options;
  options.data_file = data_.string();
  options.seed = R"({"tasks":[{"id":"t9","product_id":"nowhere","title":"T"}]})";
  options.seed_name = "broken.json";
  // Built directly and not through StartSandbox, because Bind is expected to fail. Its message
  // starts with seed_name, then names the record at fault.
  Sandbox broken(std::move(options));
  const Result<int> port = broken.Bind(0);
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.status().message(), "broken.json: task \"t9\": product_id names no product");
}

std::string Contents(const fs::path& path) {
  // Binary mode keeps the bytes as they are, so that two readings can be compared exactly.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void MakeDatabase(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ leaves only this helper, not the test that called it.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(PersistenceTest, ForeignFilesAreRefusedUntouched) {
  // Stops the sandbox that SetUp started, so that it cannot change the folder while its files are
  // counted.
  sandbox_.reset();
  const fs::path text = folder_ / "notes.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(text) << "my notes, not a database\n";
  const fs::path other = folder_ / "other.db";
  MakeDatabase(other, "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('Ann');");
  const fs::path newer = folder_ / "newer.db";
  // The user_version of 2 is what the expected message reports, against the version 1 that can be
  // read.
  MakeDatabase(newer, "PRAGMA application_id=2053403490; PRAGMA user_version=2; CREATE TABLE records (x);");
  const std::pair<fs::path, std::string> cases[] = {
      {text, text.string() + " is not a zandrel-sandbox database; it was left unchanged"},
      {other, other.string() + " is not a zandrel-sandbox database; it was left unchanged"},
      {newer, newer.string() + " holds a sandbox database of schema version 2, but this zandrel-sandbox reads "
                               "version 1; it was left unchanged"},
  };
  for (const auto& [file, message] : cases) {
    const std::string before = Contents(file);
    // The number of files is compared too, since SQLite can leave a journal or similar file beside
    // a database it has opened.
    const auto files_before = std::distance(fs::directory_iterator(folder_), fs::directory_iterator());
    Result<std::unique_ptr<StateStore>> store = StateStore::Open(file.string());
    ASSERT_FALSE(store.ok()) << file;
    EXPECT_EQ(store.status().message(), message);
    EXPECT_EQ(Contents(file), before) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), files_before);
  }
}

}  // namespace
}  // namespace zandrel::sandbox::testing
