#include "cli/command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zandrel::cli {
namespace {

std::vector<std::string> ChildNames(const Command& command) {
  std::vector<std::string> names;
  for (const auto& child : command.children()) names.push_back(child->Name());
  return names;
}

TEST(CommandTest, ChildrenAttachedWhenNeededComeFirstAndOnlyOnce) {
  Command group("group");
  int attached = 0;
  group.AttachChildrenWhenNeeded([&attached](Command& self) {
    ++attached;
    self.AddCommand("first", "First");
    self.AddCommand("second", "Second");
  });
  EXPECT_EQ(attached, 0);
  group.AddCommand("later", "Added after");
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"first", "second", "later"}));
  EXPECT_EQ(attached, 1);
}

TEST(CommandTest, LookupAttachesChildrenWhenNeeded) {
  Command group("group");
  group.AttachChildrenWhenNeeded([](Command& self) { self.AddCommand("list", "List"); });
  const Command* found = group.FindChild("list");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->parent(), &group);
}

// Help lists a group by asking whether it holds an available command;
// the answer for a group whose children wait costs no attaching.
TEST(CommandTest, ChildrenThatWaitCountAsAvailableUntilAttached) {
  Command group("group");
  int attached = 0;
  group.AttachChildrenWhenNeeded([&attached](Command& self) {
    ++attached;
    self.AddCommand("list", "List").handler = [](Invocation&) { return Status::OK(); };
  });
  EXPECT_TRUE(group.IsAvailable());
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(ChildNames(group), std::vector<std::string>{"list"});
  EXPECT_TRUE(group.IsAvailable());
}

}  // namespace
}  // namespace zandrel::cli
