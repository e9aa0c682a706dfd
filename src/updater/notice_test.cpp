/*
 * Runs the new-version notice against a fake environment and a fake server, and compares the
 * requests sent, the text on the error stream and the cache file left on disk. One large table
 * walks through environment settings, cache ages and server answers; the tests after it cover
 * special files, the form of the request, permission bits, packaged copies and escaping of server
 * text. The clock is fixed, so ages and written timestamps can be checked exactly. The last test
 * passes response bodies straight to DecodeVersionResponse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "testing/fake_env.h"
#include "testing/fake_transport.h"
#include "testing/temp_dir.h"
#include "testing/test_build.h"
#include "updater/codec.h"
#include "updater/updater.h"
#include "testing/status_matchers.h"

namespace zandrel::updater {
namespace {

using testing::FakeTransport;
using testing::RealEnv;

// One second in the unit of LocalTime's unix_nanos.
constexpr int64_t kSecond = 1'000'000'000;
// 2026-01-01T00:00:00.5Z, in a zone one hour east of UTC.
constexpr LocalTime kNow{1'767'225'600 * kSecond + kSecond / 2, 3600};
const std::string kBaseURL = "https://downloads.zandrel.example/cli";
const std::string kNotice =
    "\nA new version is available: 1.0.0 \xE2\x86\x92 1.1.0\n"
    "Run `zandrel update` to update.\n\n";

// Gives the same compact form that EncodeCache writes, so the result serves both as input and as
// the expected file. The arguments are inserted as they are: text that needs JSON escapes must
// come in already escaped.
std::string Cache(const std::string& last_check, const std::string& latest) {
  return R"({"last_check":")" + last_check + R"(","latest_version":")" + latest + R"("})";
}

// The file a successful query leaves behind at kNow.
std::string Written(const std::string& latest) {
  // kNow is half a second past midnight UTC, which one hour east reads 01:00:00.5+01:00. The
  // written text keeps that offset and drops the trailing zeros of the fraction.
  return Cache("2026-01-01T01:00:00.5+01:00", latest);
}

// The versions are inserted as they are, so a caller passes the escaped form that the user is
// meant to see.
std::string Notice(const std::string& from, const std::string& to) {
  return "\nA new version is available: " + from + " \xE2\x86\x92 " + to +
         "\nRun `zandrel update` to update.\n\n";
}

// The latest-version answer: a response, or a failure to send or to read.
struct Answer {
  // The defaults describe a successful query, so a case sets only what differs.
  int status = 200;
  std::string body = R"({"version":"1.1.0"})";
  // When set, the request itself fails, and status and body are not used.
  std::string send_error;
  // When set, status and body still arrive, but body_status reports that reading failed.
  std::string read_error;
};

// A send failure is tested first, since a request without an answer has no body that could be cut
// short.
Result<HttpResponse> ToResult(const Answer& answer) {
  if (!answer.send_error.empty()) return Status::SendFailed(answer.send_error);
  HttpResponse response = FakeTransport::Reply(answer.status, answer.body);
  if (!answer.read_error.empty()) response.body_status = Status::ReadFailed(answer.read_error);
  return response;
}

// Each test gets its own temporary folder as home and as config root. A test adjusts env, server
// or build first and then calls Check. Output gathers in err over several calls, so a test that
// checks more than once clears it in between or compares the total.
class NoticeTest : public ::testing::Test {
 protected:
  NoticeTest() {
    // CachePath() relies on this setting; a test that points the variable elsewhere has to build
    // its own path.
    env.env["XDG_CONFIG_HOME"] = home.path();
    env.home = home.path();
    env.now = kNow;
  }

  void Check() { CheckForUpdateNotice("zandrel", env, server.Factory(), build, err); }
  std::string CachePath() const { return home.path() + "/zandrel/update-check.json"; }

  testing::TempDir home;
  testing::FakeEnv env;
  FakeTransport server;
  StringOutputStream err;
  BuildInfo build = testing::TestBuild(kBaseURL);
};

// One row of the table below. The defaults stand for a run that sends no request, prints nothing
// and leaves no cache, so a row names only its departures from that.
struct NoticeCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string base_url = kBaseURL;
  std::string version = "1.0.0";
  std::optional<std::string> cache_before;  // absent when not set
  // Puts a folder where the cache file belongs, so that the cache can be neither read nor written.
  bool cache_path_is_folder = false;
  Answer answer;
  // Zero also means that the fake server is given no answer for the case.
  size_t want_requests = 0;
  std::string want_err;
  std::optional<std::string> want_cache_after;  // not set: left as it was
};

TEST_F(NoticeTest, FollowsTheCacheStates) {
  const std::string fresh_3h59m = "2025-12-31T21:01:00.5+01:00";  // 3h59m before kNow
  // kNow is 00:00:00.5 UTC, so 20:00:00.5 UTC the day before is exactly four hours earlier. The
  // extra nanosecond puts this time just inside the limit.
  const std::string under_4h = "2025-12-31T20:00:00.500000001Z";
  // 15:00:00.5 at five hours west is 20:00:00.5 UTC, exactly four hours before kNow. The different
  // offset makes sure that moments are compared, not clock readings.
  const std::string exactly_4h = "2025-12-31T15:00:00.5-05:00";
  // Just under three hours after kNow, which makes the elapsed time negative.
  const std::string future = "2026-01-01T03:00:00Z";
  // Where a cache names 1.2.0 and the server would answer 1.1.0, the version in the notice tells
  // which of the two was used. Designated initializers have to follow the order of the fields in
  // NoticeCase.
  const NoticeCase cases[] = {
      // Skipping: nothing read, nothing sent, nothing written.
      {.name = "CI=true skips", .env = {{"CI", "true"}}},
      {.name = "NO_UPDATE_CHECK=true skips", .env = {{"NO_UPDATE_CHECK", "true"}}},
      {.name = "CI=TRUE does not skip", .env = {{"CI", "TRUE"}}, .want_requests = 1,
       .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "CI=1 does not skip", .env = {{"CI", "1"}}, .want_requests = 1,
       .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "NO_UPDATE_CHECK=yes does not skip", .env = {{"NO_UPDATE_CHECK", "yes"}},
       .want_requests = 1, .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "placeholder download URL skips", .base_url = "__DOWNLOAD_BASE_URL__"},
      {.name = "two underscores are a placeholder", .base_url = "__"},
      {.name = "one underscore is not a placeholder", .base_url = "_", .want_requests = 1,
       .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      // Stale or unusable caches lead to a query.
      {.name = "absent cache", .want_requests = 1, .want_err = kNotice,
       .want_cache_after = Written("1.1.0")},
      {.name = "cache that is not JSON", .cache_before = "not json", .want_requests = 1,
       .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "invalid last_check", .cache_before = Cache("yesterday", "1.1.0"),
       .want_requests = 1, .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "missing last_check", .cache_before = R"({"latest_version":"1.2.0"})",
       .want_requests = 1, .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "latest_version not a string",
       .cache_before = R"({"last_check":")" + fresh_3h59m + R"(","latest_version":2})",
       .want_requests = 1, .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      {.name = "exactly 4 hours old", .cache_before = Cache(exactly_4h, "1.2.0"),
       .want_requests = 1, .want_err = kNotice, .want_cache_after = Written("1.1.0")},
      // Fresh caches decide without a request.
      {.name = "3h59m old", .cache_before = Cache(fresh_3h59m, "1.2.0"),
       .want_err = Notice("1.0.0", "1.2.0")},
      {.name = "1ns under 4 hours", .cache_before = Cache(under_4h, "1.2.0"),
       .want_err = Notice("1.0.0", "1.2.0")},
      {.name = "last_check in the future", .cache_before = Cache(future, "1.2.0"),
       .want_err = Notice("1.0.0", "1.2.0")},
      {.name = "other members and letter case in names",
       .cache_before = R"({"LAST_CHECK":")" + fresh_3h59m + R"(","Latest_Version":"1.2.0","x":[1]})",
       .want_err = Notice("1.0.0", "1.2.0")},
      {.name = "fresh, same version", .cache_before = Cache(fresh_3h59m, "1.0.0")},
      {.name = "fresh, older version", .cache_before = Cache(fresh_3h59m, "0.9.0"),
       .want_err = Notice("1.0.0", "0.9.0")},
      {.name = "fresh, empty version", .cache_before = Cache(fresh_3h59m, "")},
      {.name = "fresh, dev build", .version = "dev", .cache_before = Cache(fresh_3h59m, "1.2.0")},
      // What a query writes and prints.
      {.name = "server reports the same version", .answer = {.body = R"({"version":"1.0.0"})"},
       .want_requests = 1, .want_cache_after = Written("1.0.0")},
      {.name = "server reports an empty version", .answer = {.body = R"({"version":""})"},
       .want_requests = 1, .want_cache_after = Written("")},
      {.name = "dev build with a stale cache", .version = "dev",
       .cache_before = Cache(exactly_4h, "0.1.0"), .want_requests = 1,
       .want_cache_after = Written("1.1.0")},
      {.name = "cache path taken by a folder", .cache_path_is_folder = true, .want_requests = 1,
       .want_err = kNotice},
      // Failed queries leave everything as it was.
      {.name = "status 404", .cache_before = Cache(exactly_4h, "1.2.0"),
       .answer = {.status = 404, .body = "not found"}, .want_requests = 1},
      {.name = "no answer", .cache_before = Cache(exactly_4h, "1.2.0"),
       .answer = {.send_error = "operation timed out after 2000 milliseconds"},
       .want_requests = 1},
      {.name = "body cut short", .answer = {.read_error = "transfer closed"}, .want_requests = 1},
      {.name = "answer not JSON", .answer = {.body = "<html>"}, .want_requests = 1},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the cache file of one case from being found by the next.
    testing::TempDir case_home;
    // Replacing the whole map drops variables that an earlier case set, such as CI, before this
    // case's own are added.
    env.env = {{"XDG_CONFIG_HOME", case_home.path()}};
    for (const auto& [name, value] : c.env) env.env[name] = value;
    const std::string config_dir = case_home.path() + "/zandrel";
    // A new fake starts without the requests and answers of the previous case, so the count below
    // belongs to this case alone.
    server = FakeTransport();
    if (c.want_requests > 0) server.Answer(c.base_url + "/latest-version", ToResult(c.answer));
    err.clear();
    build.version = c.version;
    build.download_base_url = c.base_url;
    const std::string cache_path = config_dir + "/update-check.json";
    if (c.cache_before) {
      ASSERT_OK(RealEnv().MakeDirs(config_dir, 0755));
      ASSERT_OK(RealEnv().WriteFile(cache_path, *c.cache_before, 0644));
    }
    // The inner folder makes the one at the cache path non-empty, so a plain remove cannot clear
    // it out of the way.
    if (c.cache_path_is_folder) ASSERT_OK(RealEnv().MakeDirs(cache_path + "/inside", 0755));

    Check();

    EXPECT_EQ(server.requests().size(), c.want_requests);
    EXPECT_EQ(err.str(), c.want_err);
    // This is an error when no file exists; only the branches that expect a file assert that it
    // succeeded.
    auto after = RealEnv().ReadFile(cache_path, kNoSizeLimit);
    // A successful query must have replaced the file, and otherwise an earlier cache must be
    // unchanged byte for byte. With neither, nothing may have been created, except where the case
    // itself put a folder at the cache path.
    if (c.want_cache_after) {
      ASSERT_OK(after);
      EXPECT_EQ(*after, *c.want_cache_after);
    } else if (c.cache_before) {
      ASSERT_OK(after);
      EXPECT_EQ(*after, *c.cache_before);
    } else if (!c.cache_path_is_folder) {
      // Looking for the folder, not the file, also catches a run that makes the folder and then
      // writes nothing.
      EXPECT_FALSE(std::filesystem::exists(config_dir)) << "folder created";
    }
  }
}

// A FIFO would block the read (and the write) for ever, a link to /dev/zero
// would never end, a huge file would cost its size: each counts as no
// cache, so the server is asked, and nothing but a regular file is written.
// A fresh cache padded to exactly 64 KiB is still read.
TEST_F(NoticeTest, SpecialOrOversizedCacheCountsAsNoCache) {
  // 3h59m old and naming 1.2.0, while the server answers 1.1.0, so the notice shows whether the
  // cache or the server was used.
  const std::string fresh = Cache("2025-12-31T21:01:00.5+01:00", "1.2.0");
  const size_t limit = 64 * 1024;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool queried;
    std::string left;  // "" when the file is no regular file afterwards
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, true, ""},
      {"link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, true, ""},
      {"one byte over 64 KiB",
       [&](const std::string& path) {
         // Blanks after a JSON value are allowed, so the padding changes the size but not the
         // meaning. The total is 65,537 bytes, and only the size can make this cache unusable.
         ASSERT_OK(RealEnv().WriteFile(path, fresh + std::string(limit + 1 - fresh.size(), ' '), 0644));
       },
       true, Written("1.1.0")},
      {"exactly 64 KiB",
       [&](const std::string& path) {
         // Padded to 65,536 bytes, the largest size that is still read.
         ASSERT_OK(RealEnv().WriteFile(path, fresh + std::string(limit - fresh.size(), ' '), 0644));
       },
       false, fresh + std::string(limit - fresh.size(), ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RealEnv().RemoveFile(CachePath());
    // The folder must exist before make runs, because mkfifo and symlink do not create parent
    // folders.
    ASSERT_OK(RealEnv().MakeDirs(home.path() + "/zandrel", 0755));
    c.make(CachePath());
    server = FakeTransport();
    if (c.queried) server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
    err.clear();
    Check();
    EXPECT_EQ(server.requests().size(), c.queried ? 1u : 0u);
    EXPECT_EQ(err.str(), c.queried ? kNotice : Notice("1.0.0", "1.2.0"));
    struct stat info;
    // stat follows links, so in the /dev/zero case this describes the device and not the link. Had
    // the link been replaced by a regular file, the check below would fail.
    ASSERT_EQ(stat(CachePath().c_str(), &info), 0);
    if (c.left.empty()) {
      EXPECT_FALSE(S_ISREG(info.st_mode));
    } else {
      EXPECT_EQ(*RealEnv().ReadFile(CachePath(), kNoSizeLimit), c.left);
    }
  }
}

TEST_F(NoticeTest, QueriesWithAPlainGetLimitedToTwoSeconds) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
  Check();
  ASSERT_EQ(server.requests().size(), 1u);
  const HttpRequest& request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, kBaseURL + "/latest-version");
  EXPECT_TRUE(request.headers.empty());
  EXPECT_FALSE(request.body.has_value());
  // The two limits are written out instead of taken from the code under test, so a change to
  // either one fails here.
  EXPECT_EQ(request.timeout, std::chrono::seconds(2));
  EXPECT_EQ(request.max_body_bytes, 64u * 1024);
}

// An empty version prints nothing but is still cached. The second check comes 239 minutes later,
// 14,340 seconds against a limit of 14,400, so the cache answers it and the count stays at one
// request.
TEST_F(NoticeTest, AnEmptyAnswerIsRememberedForFourHours) {
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":""})"));
  for (int64_t minutes : {0, 239}) {
    env.now.unix_nanos = kNow.unix_nanos + minutes * 60 * kSecond;
    Check();
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(NoticeTest, CacheFileAndFolderGetTheirPermissionBits) {
  // Neither deeper nor config exists yet, so the run has to create the parents as well as the
  // zandrel folder.
  env.env["XDG_CONFIG_HOME"] = home.path() + "/deeper/config";
  // With a zero offset and no fraction, the time is expected to be written with a plain Z and
  // whole seconds.
  env.now = LocalTime{0, 0};
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
  Check();
  // The process mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat((home.path() + "/deeper/config/zandrel").c_str(), &info), 0);
  // The mask removes bits from the requested mode, so the expected value is computed from it: a
  // mask of 077 turns 0755 into 0700, and 0644 into 0600 for the file below.
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
  const std::string path = home.path() + "/deeper/config/zandrel/update-check.json";
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
  EXPECT_EQ(*RealEnv().ReadFile(path, kNoSizeLimit), R"({"last_check":"1970-01-01T00:00:00Z","latest_version":"1.1.0"})");
}

// A copy that dpkg owns is upgraded through apt; the notice says so.
TEST_F(NoticeTest, NamesThePackageManagersCommandForACopyItOwns) {
  const std::string exe = home / "zandrel";
  ASSERT_OK(RealEnv().WriteFile(exe, "program", 0755));
  ASSERT_OK(RealEnv().MakeDirs(home / "dpkg/info", 0755));
  // The temporary folder may itself lie behind a link, so the list below gets the resolved path.
  auto resolved = env.ResolveLinks(exe);
  ASSERT_OK(resolved);
  // A dpkg list file holds one installed path per line; the line with the program's path is what
  // marks this copy as packaged.
  ASSERT_OK(RealEnv().WriteFile(home / "dpkg/info/zandrel.list", "/.\n" + *resolved + "\n", 0644));
  // Moves the dpkg database into the test's own folder, so the packages installed on the machine
  // play no part.
  env.env["DPKG_ADMINDIR"] = home / "dpkg";
  env.executable_path = exe;
  server.Answer(kBaseURL + "/latest-version", FakeTransport::Reply(200, R"({"version":"1.1.0"})"));
  Check();
  EXPECT_EQ(err.str(),
            "\nA new version is available: 1.0.0 \xE2\x86\x92 1.1.0\n"
            "Run `sudo apt-get install --only-upgrade zandrel` to update.\n\n");
}

// The cache keeps the server's text as it came, and the notice shows its
// control characters as escapes, also when standard error is no terminal.
TEST_F(NoticeTest, ServerTextIsStoredAsSentAndShownEscaped) {
  struct Case {
    std::string version;
    std::string stored;  // as JSON text
    std::string shown;
  };
  std::vector<Case> cases = {
      {"<1.1\"&>", R"(\u003c1.1\"\u0026\u003e)", "<1.1\"&>"},
      {"\x1b]0;PWNED\x07\x1b[2J9.9", R"(\u001b]0;PWNED\u0007\u001b[2J9.9)",
       R"(\u001b]0;PWNED\u0007\u001b[2J9.9)"},
      {"9.9\nError: API key revoked.\t\x7f", "9.9\\nError: API key revoked.\\t\x7f",
       R"(9.9\u000aError: API key revoked.\u0009\u007f)"},
      {"9.9\xc2\x9b" "31m \xe2\x86\x92", "9.9\xc2\x9b" "31m \xe2\x86\x92",
       R"(9.9\u009b31m )" "\xe2\x86\x92"},
  };
  // Each bidirectional control and separator, which could make 0.1.1 read
  // as 1.1.0; the encoder stores the two separators escaped, as it must.
  for (const char* hex : {"200e", "200f", "2028", "2029", "202a", "202b", "202c", "202d", "202e",
                          "2066", "2067", "2068", "2069"}) {
    // The hexadecimal text is used twice: as the number to encode here and as the digits of the
    // expected escape.
    const unsigned code = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    // Encodes the code point as three UTF-8 bytes holding 4, 6 and 6 bits, which is right for 0800
    // to ffff outside the surrogates. For 202e the parts are 2, 0 and 2e, giving the bytes e2 80
    // ae.
    const std::string raw = {static_cast<char>(0xE0 | (code >> 12)),
                             static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (code & 0x3F))};
    const bool separator = code == 0x2028 || code == 0x2029;
    cases.push_back({raw + "0.1.1", (separator ? std::string("\\u") + hex : raw) + "0.1.1",
                     std::string("\\u") + hex + "0.1.1"});
  }
  for (const Case& c : cases) {
    // The trace uses the escaped form, since the raw text could disturb the terminal that shows
    // the test log.
    SCOPED_TRACE(c.shown);
    (void)RealEnv().RemoveFile(CachePath());
    std::string body;
    // Quoting makes the raw text valid JSON, so that decoding the answer gives back c.version.
    json::AppendQuoted(c.version, &body);
    server.Answer(kBaseURL + "/latest-version",
                  FakeTransport::Reply(200, "{\"version\":" + body + "}"));
    err.clear();
    Check();
    EXPECT_EQ(err.str(), Notice("1.0.0", c.shown));
    auto cached = RealEnv().ReadFile(CachePath(), kNoSizeLimit);
    ASSERT_OK(cached);
    EXPECT_EQ(*cached, Written(c.stored));
    // The fresh cache replays the same notice.
    err.clear();
    // The clock has not moved, so the cache's age is zero and the version now comes from the file.
    // This covers escaping on the path that sends no request.
    Check();
    EXPECT_EQ(err.str(), Notice("1.0.0", c.shown));
  }
}

struct DecodeCase {
  std::string body;
  // A set but empty string means success without a version, which is a different result from an
  // error.
  std::optional<std::string> want;  // not set: an error
};

// Null and absent values count as no version, but a body of another JSON type, a version that is
// not a string and text after the object are errors.
TEST(DecodeVersionResponse, ReadsTheVersionMember) {
  const DecodeCase cases[] = {
      {R"({"version":"1.1.0"})", "1.1.0"},
      {" {\"version\" : \"1.1.0\", \"notes\": [1, 2]}\n", "1.1.0"},
      {R"({"Version":"2.0.0"})", "2.0.0"},
      {R"({"VERSION":"2.0.0"})", "2.0.0"},
      {"null", ""},
      {"{}", ""},
      {R"({"version":null})", ""},
      {R"({"other":"1.1.0"})", ""},
      {"[]", std::nullopt},
      {R"(["1.1.0"])", std::nullopt},
      {R"("1.1.0")", std::nullopt},
      {"110", std::nullopt},
      {"true", std::nullopt},
      {R"({"version":110})", std::nullopt},
      {R"({"version":{"name":"1.1.0"}})", std::nullopt},
      {R"({"version":"1.1.0"} extra)", std::nullopt},
      {"", std::nullopt},
      {"<html>Bad gateway</html>", std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.body);
    auto got = DecodeVersionResponse(c.body);
    if (c.want) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      // The streamed value is evaluated only when the expectation fails, and then got does hold a
      // string.
      EXPECT_FALSE(got.ok()) << *got;
    }
  }
}

}  // namespace
}  // namespace zandrel::updater
