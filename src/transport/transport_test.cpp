/*
 * Checks the parts of the transport that need no network: which headers are refused before
 * sending, how a response's header is looked up, and how a raw head is split into status and
 * headers. Each test calls the function directly with literal input. They share no state and can
 * run in any order.
 */
#include "transport/transport.h"

#include "testing/status_matchers.h"
#include "transport/hop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zandrel {
namespace {

TEST(CheckHeaders, RefusesWhatCouldEndAHeaderLine) {
  struct Case {
    HttpHeader header;
    std::string error;  // empty: accepted
  };
  // Tabs, bytes above 0x7F and empty values pass. The value with a zero byte is built with its
  // length, since the literal alone would end at "k".
  const std::vector<Case> cases = {
      {{"Authorization", "Bearer k\tv \xC3\xA9"}, ""},
      {{"X-Empty", ""}, ""},
      {{"Authorization", "Bearer k\r\nX-Evil: 1"}, "invalid header field value for \"Authorization\""},
      {{"Authorization", "Bearer k\nX"}, "invalid header field value for \"Authorization\""},
      {{"Authorization", std::string("k\0x", 3)}, "invalid header field value for \"Authorization\""},
      {{"Authorization", "k\x01"}, "invalid header field value for \"Authorization\""},
      {{"Authorization", "k\x7F"}, "invalid header field value for \"Authorization\""},
      {{"", "v"}, "invalid header field name \"\""},
      {{"X-A: b", "v"}, "invalid header field name \"X-A: b\""},
      {{"X\r\nY", "v"}, "invalid header field name \"X\r\nY\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.first + ": " + c.header.second);
    // A valid header goes first, so a check that looked only at the first one would fail here.
    Status status = CheckHeaders({{"Accept", "*/*"}, c.header});
    if (c.error.empty()) {
      EXPECT_OK(status);
    } else {
      EXPECT_TRUE(status.IsSendFailed());
      EXPECT_EQ(status.message(), c.error);
    }
  }
}

TEST(HttpResponseTest, HeaderIsFirstValueWithNameInAnyCase) {
  HttpResponse response;
  response.headers = {{"Content-Type", "text/plain"}, {"retry-after", "5"}, {"Retry-After", "9"}};
  // Two entries match when case is ignored; the earlier one wins, so 5 and not 9.
  EXPECT_EQ(response.Header("RETRY-AFTER"), "5");
  EXPECT_EQ(response.Header("content-type"), "text/plain");
  EXPECT_EQ(response.Header("Location"), std::nullopt);
}

TEST(ParseHead, TrimsJoinsFoldedLinesAndSkipsLinesWithoutName) {
  const ResponseHead head = ParseHead(
      "HTTP/1.1 302 Found\r\n"
      "Location:  /next \t\r\n"
      "X-Long: first\r\n"
      "\t second\r\n"
      "no colon here\r\n"
      ": no name\r\n"
      "Empty:\n"
      "\r\n");
  EXPECT_EQ(head.status, 302);
  const std::vector<HttpHeader> expected = {
      {"Location", "/next"}, {"X-Long", "first second"}, {"Empty", ""}};
  EXPECT_EQ(head.headers, expected);
  // Without a status line the status is 0 rather than an error.
  EXPECT_EQ(ParseHead("garbage\r\n\r\n").status, 0);
}

}  // namespace
}  // namespace zandrel
