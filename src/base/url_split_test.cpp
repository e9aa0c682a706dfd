/*
 * Runs SplitUrl over a table of absolute, relative and odd URLs and compares all five parts.
 */
#include "base/url_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zandrel {
namespace {

TEST(SplitUrlTest, SplitsWithoutJudging) {
  struct Case {
    std::string url, scheme;
    bool has_authority;
    std::string authority, path, query;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTPS://u@h:1/a/b?q=1#f", "HTTPS", true, "u@h:1", "/a/b", "?q=1"},
           {"http://h?x", "http", true, "h", "", "?x"},
           {"http:///p", "http", true, "", "/p", ""},
           {"http:host/p", "http", false, "", "host/p", ""},
           {"//h/p", "", true, "h", "/p", ""},
           {"/p?q#f?", "", false, "", "/p", "?q"},
           {"1http://h", "", false, "", "1http://h", ""},
           {"a b:c", "", false, "", "a b:c", ""},
           {":8080", "", false, "", ":8080", ""},
           {"", "", false, "", "", ""}}) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.has_authority, c.has_authority) << c.url;
    EXPECT_EQ(parts.authority, c.authority) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.query, c.query) << c.url;
  }
}

}  // namespace
}  // namespace zandrel
