// The ceiling on bodies and the hand-over to a request's sink, shared by
// the platform transports and the test transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/transport.h"

namespace zandrel {
namespace {

// A unit is used only when it divides the size evenly: 1536 is one and a half KiB, so it stays in
// bytes, and 512 MiB is not rounded to a part of a GiB. Zero divides by every unit, yet must come
// out in bytes.
TEST(SizeInWords, NamesTheLargestWholeUnit) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {uint64_t{1} << 30, "1 GiB"}, {uint64_t{512} << 20, "512 MiB"}, {64 * 1024, "64 KiB"},
      {1536, "1536 bytes"},         {100, "100 bytes"},              {0, "0 bytes"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(SizeInWords(bytes), want) << bytes;
}

TEST(DeliverBody, HoldsTheCeilingAndFeedsTheSink) {
  struct Case {
    const char* name;
    std::string body;
    Status arrived;  // body_status as the transport saw it
    bool with_sink;
    Status sink_answer;
    std::string want_body;
    std::string want_sunk;
    std::string want_status;  // "" for ok
  };
  // With the ceiling at 8, the nine-byte bodies must lose their last byte, yet the first eight are
  // still kept or sunk. Where a read had already failed, the sink's own refusal must not replace
  // that cause. The empty body's sink would answer with an error, so an ok status shows it was not
  // called.
  const Case cases[] = {
      {"within the ceiling", "12345678", Status::OK(), false, Status::OK(), "12345678", "", ""},
      {"over the ceiling", "123456789", Status::OK(), false, Status::OK(), "12345678", "",
       "the answer is larger than 8 bytes"},
      {"sink takes the body", "abc", Status::OK(), true, Status::OK(), "", "abc", ""},
      {"sink refuses", "abc", Status::OK(), true, Status::Error("disk full"), "", "abc",
       "disk full"},
      {"over the ceiling into a sink", "123456789", Status::OK(), true, Status::OK(), "",
       "12345678", "the answer is larger than 8 bytes"},
      {"a failed read stays the cause", "12", Status::ReadFailed("connection reset"), true,
       Status::Error("disk full"), "", "12", "connection reset"},
      {"empty body reaches no sink", "", Status::OK(), true, Status::Error("disk full"), "", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sunk;
    HttpRequest request;
    request.max_body_bytes = 8;
    if (c.with_sink) {
      // The piece is recorded before the answer is given, so a refused piece still counts as sunk:
      // "abc" in the refusing case.
      request.body_sink = [&](std::string_view piece) {
        sunk.append(piece);
        return c.sink_answer;
      };
    }
    HttpResponse response;
    response.body = c.body;
    response.body_status = c.arrived;
    DeliverBody(request, response);
    EXPECT_EQ(response.body, c.want_body);
    EXPECT_EQ(sunk, c.want_sunk);
    EXPECT_EQ(response.body_status.message(), c.want_status);
    // The message alone would not show the kind of failure; passing the ceiling must count as a
    // failed read.
    if (c.want_status == "the answer is larger than 8 bytes") {
      EXPECT_TRUE(response.body_status.IsReadFailed());
    }
  }
}

}  // namespace
}  // namespace zandrel
