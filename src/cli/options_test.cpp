/*
 * Checks OptionTable both ways: declaring flags on a command and filling a struct from a parsed
 * command line. The fixture adds a "search" command to the shared test tree, with its flags coming
 * from one table, and its handler reads that table and then a second one for the inherited "token"
 * flag. The tests run whole command lines in process and inspect the struct the handler left in
 * the fixture.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/test_tree.h"

namespace zandrel::cli {
namespace {

using testing::Journal;
using testing::NewTestTree;
using testing::RunCommandLine;

struct SearchOptions {
  std::string query;
  int64_t limit = 0;
  bool exact = false;
  std::string token;  // inherited from the root
};

const OptionTable<SearchOptions>& SearchTable() {
  using Row = OptionTable<SearchOptions>::Row;
  static const OptionTable<SearchOptions> table = {
      Row::Text(&SearchOptions::query, "query", "What to look for", "*"),
      Row::Int(&SearchOptions::limit, "limit", "Most results", 10),
      Row::Bool(&SearchOptions::exact, "exact", "Match whole words"),
  };
  return table;
}

// This table is only read, not added to a command, because the root of the test tree already
// declares "token" for the commands below it.
const OptionTable<SearchOptions>& InheritedTable() {
  static const OptionTable<SearchOptions> table = {
      OptionTable<SearchOptions>::Row::Text(&SearchOptions::token, "token", "Access token")};
  return table;
}

class OptionTableTest : public ::testing::Test {
 protected:
  OptionTableTest() {
    Command& search = root->AddCommand("search", "Search files");
    SearchTable().AddTo(search);
    search.handler = [this](Invocation& invocation) {
      seen = SearchTable().Read(invocation);
      // Read returns a whole new struct, so only its token is taken. Assigning the full result
      // would reset the query, limit and exact values read just before.
      seen.token = InheritedTable().Read(invocation).token;
      return Status::OK();
    };
  }

  Journal journal;
  // Declared after journal, since the tree's handlers keep a reference to it and members are
  // destroyed in reverse order.
  std::unique_ptr<Command> root = NewTestTree(journal);
  SearchOptions seen;
};

TEST_F(OptionTableTest, DeclaresTheFlagsOfItsRows) {
  const std::vector<Flag> own = root->FindChild("search")->OwnFlags(false);
  ASSERT_EQ(own.size(), 3u);
  // The rows stand as query, limit, exact, but OwnFlags is expected to list them by name.
  EXPECT_EQ(own[0].name, "exact");
  EXPECT_EQ(own[0].kind, FlagKind::kBool);
  EXPECT_EQ(own[1].name, "limit");
  EXPECT_EQ(own[1].kind, FlagKind::kInt);
  EXPECT_EQ(own[1].default_value, "10");
  EXPECT_EQ(own[2].name, "query");
  EXPECT_EQ(own[2].kind, FlagKind::kText);
  EXPECT_EQ(own[2].default_value, "*");
}

TEST_F(OptionTableTest, FillsEachMemberFromItsFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
    int64_t limit;
    bool exact;
    std::string token;
  };
  for (const Case& c : std::vector<Case>{
           {{"search"}, "*", 10, false, ""},
           {{"search", "--query", "a b", "--limit=0x10", "--exact"}, "a b", 16, true, ""},
           {{"--token", "K", "search", "--exact=false", "--query="}, "", 10, false, "K"}}) {
    // Clears the previous case's values, so a handler that did not run cannot pass on old results.
    seen = {};
    ASSERT_EQ(RunCommandLine(*root, c.args).status, 0);
    EXPECT_EQ(seen.query, c.query);
    EXPECT_EQ(seen.limit, c.limit);
    EXPECT_EQ(seen.exact, c.exact);
    EXPECT_EQ(seen.token, c.token);
  }
}

// Reading a table on a command that does not carry its flags is the
// program's mistake and must not pass for empty values.
TEST_F(OptionTableTest, ReadingOnACommandWithoutTheFlagsThrows) {
  bool threw = false;
  root->FindChild("version")->handler = [&threw](Invocation& invocation) {
    try {
      SearchTable().Read(invocation);
    } catch (const std::logic_error& error) {
      // Rows are filled in table order, so "query", the first row, is the flag the message names.
      threw = std::string(error.what()) == "\"app version\" has no text flag \"query\"";
    }
    return Status::OK();
  };
  ASSERT_EQ(RunCommandLine(*root, {"version"}).status, 0);
  EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace zandrel::cli
