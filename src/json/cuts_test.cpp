#include "json/cuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace zandrel::json {
namespace {

struct CutsCase {
  std::string text;
  size_t spacing;
  std::vector<size_t> cuts;
};

TEST(FindCuts, RecordsElementsSpacedFromTheLastCut) {
  const CutsCase cases[] = {
      {"[1,2,3]", 1, {3, 5}},
      {"[1,2,3]", 3, {5}},
      {"[1,2,3]", 100, {}},
      {"[1,2,3,4,5]", 4, {5, 9}},  // measured from the last cut, not from the first element
      {" \n[ 1,2]", 1, {6}},
      {"[ 1 , 22 ,\n 3 ]", 1, {6, 12}},
      {R"(["a,]", "[b", 3])", 1, {8, 14}},
      {R"(["\"],", 0])", 1, {9}},
      {R"([[1,[2]],{"a":[3,4]},5])", 1, {9, 21}},
      {R"([[1,[2]],{"a":[3,4]},5])", 9, {21}},
      {"[]", 1, {}},
      {"[ ]", 1, {}},
      {"[1]", 1, {}},
      {"[[1,2,3]]", 1, {}},
      {R"({"a":[1,2]})", 1, {}},
      {R"("[1,2]")", 1, {}},
      {"1", 1, {}},
      {"", 1, {}},
  };
  for (const CutsCase& c : cases) {
    ASSERT_TRUE(Check(c.text).ok() || c.text.empty()) << c.text;
    EXPECT_EQ(FindCuts(c.text, c.spacing), c.cuts) << c.text << " spaced " << c.spacing;
  }
}

// The printer looks for the cuts while a second thread checks the body, so
// the walk must end on any text.
TEST(FindCuts, EndsOnTextsThatCheckRefuses) {
  for (const char* text : {"[1 x", "[1,,,", "[1:2]", "[\"a", "[{", "[1,]]]", "[-", "[\x01]"}) {
    ASSERT_FALSE(Check(text).ok()) << text;
    for (const size_t spacing : {1, 1000}) {
      for (const size_t cut : FindCuts(text, spacing)) EXPECT_LT(cut, std::string_view(text).size()) << text;
    }
  }
}

}  // namespace
}  // namespace zandrel::json
