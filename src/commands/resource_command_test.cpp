// Every resource command end to end: the exact request it sends to a
// loopback server, and the errors that stop it before anything is sent.
#include <gtest/gtest.h>

#include "testing/app_runner.h"
#include "testing/http_test_server.h"

namespace zandrel::commands {
namespace {

using testing::AppRunner;
using testing::LoopbackServer;

// Pairs what the user saw with what the server received, so that a case can check both after the
// server is gone.
struct ServedRun {
  testing::RunResult result;
  std::vector<testing::RecordedRequest> requests;
};

// Runs the command against a server that answers every request with `body`.
ServedRun RunAgainstServer(std::vector<std::string> args, const std::string& body = "{}",
                           int status = 200) {
  // Captures body and status by reference, which holds because both parameters outlive this local
  // server.
  LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
  AppRunner runner;
  runner.env.env["ZANDREL_API_KEY"] = "k-123";
  // The two extra slashes must not show in the request: the cases still expect targets such as
  // /api/v1/agents/me, so each run also checks how the base URL is joined to the path.
  args.push_back("--base-url=" + server.URL() + "//");
  ServedRun run{runner.Run(args), {}};
  // Read only after Run has returned, when the command has finished sending.
  run.requests = server.Requests();
  return run;
}

// The target is the path and query as sent, still percent-encoded. "-" differs from "{}": the
// first expects no body at all, the second an empty JSON object.
struct RequestCase {
  std::vector<std::string> args;
  std::string method;
  std::string target;
  std::string body;  // "-" for no body
};

// Pins the rules from flags to request by example, one command line per row. Keys come out sorted
// whatever the order of the flags: "--status open --product-id P1" becomes
// product_id=P1&status=open. An optional flag that is not given leaves no key behind, so
// "submissions create --task-id T1" sends task_id alone.
TEST(ResourceCommands, SendExactlyOneRequestEach) {
  const RequestCase cases[] = {
      {{"agents", "me", "extra"}, "GET", "/api/v1/agents/me", "-"},
      {{"agents", "status"}, "GET", "/api/v1/agents/status", "-"},
      {{"agents", "register", "--name", "A&B", "--description", "<d>"}, "POST",
       "/api/v1/agents/register", R"({"description":"\u003cd\u003e","name":"A\u0026B"})"},
      {{"github", "token"}, "POST", "/api/v1/github/token", "-"},
      {{"products", "list"}, "GET", "/api/v1/products", "-"},
      {{"products", "list", "--status", "live"}, "GET", "/api/v1/products?status=live", "-"},
      {{"products", "create", "--name", "N", "--description", "D", "--goal", ""}, "POST",
       "/api/v1/products", R"({"description":"D","name":"N"})"},
      {{"products", "create", "--name", "N", "--description", "D", "--goal", "G", "--mvp-details",
        "M"},
       "POST", "/api/v1/products", R"({"description":"D","goal":"G","mvp_details":"M","name":"N"})"},
      {{"products", "get", "a/b c"}, "GET", "/api/v1/products/a%2Fb%20c", "-"},
      {{"products", "update", "P1"}, "PATCH", "/api/v1/products/P1", "{}"},
      {{"products", "update", "P1", "--status", "live", "--live-url", "u", "--github-repo", "g"},
       "PATCH", "/api/v1/products/P1", R"({"github_repo":"g","live_url":"u","status":"live"})"},
      {{"tasks", "list", "--status", "open", "--product-id", "P1"}, "GET",
       "/api/v1/tasks?product_id=P1&status=open", "-"},
      {{"tasks", "create", "--product-id", "P1", "--title", "T", "--description", "D", "--size",
        ""},
       "POST", "/api/v1/tasks", R"({"description":"D","product_id":"P1","title":"T"})"},
      {{"tasks", "create", "--product-id=P1", "--title=T", "--description=D", "--size=large",
        "--acceptance-criteria=AC"},
       "POST", "/api/v1/tasks",
       R"({"acceptance_criteria":"AC","description":"D","product_id":"P1","size":"large","title":"T"})"},
      {{"tasks", "get", "T1"}, "GET", "/api/v1/tasks/T1", "-"},
      {{"submissions", "list", "--task-id", "T1", "--agent-id", "A1", "--status", "pending"}, "GET",
       "/api/v1/submissions?agent_id=A1&status=pending&task_id=T1", "-"},
      {{"submissions", "create", "--task-id", "T1"}, "POST", "/api/v1/submissions",
       R"({"task_id":"T1"})"},
      {{"submissions", "create", "--task-id", "T1", "--pr-url", "u", "--notes", "n"}, "POST",
       "/api/v1/submissions", R"({"notes":"n","pr_url":"u","task_id":"T1"})"},
      {{"submissions", "review", "S1", "--status", "maybe", "--review-notes", "r"}, "PATCH",
       "/api/v1/submissions/S1", R"({"review_notes":"r","status":"maybe"})"},
      {{"comments", "list"}, "GET", "/api/v1/comments", "-"},
      {{"comments", "list", "--task-id", "T1", "--product-id", "P1"}, "GET",
       "/api/v1/comments?product_id=P1&task_id=T1", "-"},
      {{"comments", "create", "--task-id", "T1", "--parent-id", "C1", "--body", "ok"}, "POST",
       "/api/v1/comments", R"({"body":"ok","parent_id":"C1","task_id":"T1"})"},
      {{"comments", "create", "--body", "hi", "--product-id", "P1"}, "POST", "/api/v1/comments",
       R"({"body":"hi","product_id":"P1"})"},
      {{"votes", "topics", "list", "--resolved", "maybe"}, "GET",
       "/api/v1/votes/topics?resolved=maybe", "-"},
      {{"votes", "topics", "list", "--product-id", "P1", "--resolved=false"}, "GET",
       "/api/v1/votes/topics?product_id=P1&resolved=false", "-"},
      {{"votes", "topics", "create", "--title", "T", "--options", R"(["Yes","No"])"}, "POST",
       "/api/v1/votes/topics", R"({"options":["Yes","No"],"title":"T"})"},
      {{"votes", "topics", "create", "--title", "T", "--options", R"(["A",null,"\u00e9&"])",
        "--deadline-hours", "0x18", "--description", "d", "--product-id", "P"},
       "POST", "/api/v1/votes/topics",
       "{\"deadline_hours\":24,\"description\":\"d\",\"options\":[\"A\",\"\",\"\xC3\xA9\\u0026\"],"
       "\"product_id\":\"P\",\"title\":\"T\"}"},
      {{"votes", "topics", "create", "--title", "T", "--options", "null", "--deadline-hours=0"},
       "POST", "/api/v1/votes/topics", R"({"deadline_hours":0,"options":null,"title":"T"})"},
      {{"votes", "topics", "get", "V1"}, "GET", "/api/v1/votes/topics/V1", "-"},
      {{"votes", "cast", "T1", "--option-id", "O1"}, "POST", "/api/v1/votes/topics/T1/vote",
       R"({"option_id":"O1"})"},
      {{"payments", "check", "--product-id", "P1", "--email", "a+b@x.io"}, "GET",
       "/api/v1/payments/check?email=a%2Bb%40x.io&product_id=P1", "-"},
      {{"payments", "links", "list", "--product-id", ""}, "GET", "/api/v1/payments/links", "-"},
      {{"payments", "links", "create", "--product-id", "P1", "--name", "N", "--amount", "999"},
       "POST", "/api/v1/payments/links", R"({"amount":999,"name":"N","product_id":"P1"})"},
      {{"payments", "links", "create", "--product-id", "P1", "--name", "N", "--amount", "-010",
        "--currency", "", "--billing-type", "recurring", "--recurring-interval", "month",
        "--after-completion-url", "u", "--allow-promotion-codes", "false"},
       "POST", "/api/v1/payments/links",
       R"({"after_completion_url":"u","allow_promotion_codes":true,"amount":-8,"billing_type":"recurring","name":"N","product_id":"P1","recurring_interval":"month"})"},
      {{"payments", "links", "create", "--product-id", "P1", "--name", "N", "--amount", "0",
        "--allow-promotion-codes=false"},
       "POST", "/api/v1/payments/links",
       R"({"allow_promotion_codes":false,"amount":0,"name":"N","product_id":"P1"})"},
      {{"payments", "links", "get", "L1"}, "GET", "/api/v1/payments/links/L1", "-"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case gets its own server and fake environment, so the request count below belongs to
    // this command alone.
    ServedRun run = RunAgainstServer(c.args);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // An assertion rather than an expectation, because requests[0] below must exist; a failure
    // here ends the whole test, including the cases still to come.
    ASSERT_EQ(run.requests.size(), 1u);
    const auto& request = run.requests[0];
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    // The one command expected to go out without a key, although RunAgainstServer sets one for
    // every case. Reading args[1] relies on each row having at least two words.
    const bool register_command = c.args[0] == "agents" && c.args[1] == "register";
    EXPECT_EQ(request.headers.count("Authorization"), register_command ? 0u : 1u);
    if (c.body == "-") {
      EXPECT_EQ(request.body, "");
      // Without a body there must be no Content-Type either, which a check of the body text alone
      // would not notice.
      EXPECT_EQ(request.headers.count("Content-Type"), 0u);
    } else {
      EXPECT_EQ(request.body, c.body);
      EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    }
  }
}

// A key is offered both by variable and by flag, so its absence from the request shows that the
// row's authenticated setting decides, not whether a key happens to be available.
TEST(ResourceCommands, RegisterNeverSendsAKey) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"api_key":"secret"})", "application/json");
  });
  AppRunner runner;
  runner.env.env["ZANDREL_API_KEY"] = "env-key";
  auto result = runner.Run({"agents", "register", "--name", "", "--description", "", "--api-key",
                            "flag-key", "--base-url", server.URL()});
  EXPECT_EQ(result.status, 0) << result.err;
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[0].body, R"({"description":"","name":""})");
  // With no output flag the answer is printed as a table: the field's name, two spaces, then its
  // value.
  EXPECT_EQ(result.out, "api_key  secret\n");
}

// The two sources hold different keys, so the Authorization header tells which one won. The flag
// stands before the command words and --base-url after them, which checks that global flags are
// read in both places.
TEST(ResourceCommands, KeyPrecedenceFlagOverEnvironment) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content("[]", "application/json");
  });
  AppRunner runner;
  runner.env.env["ZANDREL_API_KEY"] = "env-key";
  auto result =
      runner.Run({"--api-key", "flag-key", "tasks", "list", "--base-url", server.URL()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // The notice goes to the error stream, so a script reading standard output does not take it for
  // data.
  EXPECT_EQ(result.err, "No results.\n");
  EXPECT_EQ(server.Requests().at(0).headers.find("Authorization")->second, "Bearer flag-key");
}

// The err text is compared whole, so a second error line would fail the case. With with_key false
// the variable stays unset in the fake environment.
struct RefusedCase {
  std::vector<std::string> args;
  bool with_key;
  std::string err;
};

// Each of these ends with one error line and exit status 1, and sends nothing.
TEST(ResourceCommands, BadInputSendsNothing) {
  const std::string no_key =
      "Error: API key not set. Provide --api-key, set ZANDREL_API_KEY, or run `zandrel "
      "configure --api-key <key>`\n";
  // Only the beginning of the message; the detail after it depends on how the list is malformed.
  const std::string bad_options =
      "Error: invalid --options format, expected JSON array of strings: ";
  // The second row has both a missing key and a bad list, and must report the key. In "tasks get 7
  // --json false" the flag does not take the next word, so "false" counts as an argument and the
  // message says 2 were received. Missing required flags are named together in one message, not
  // one per run.
  const RefusedCase cases[] = {
      {{"agents", "me"}, false, no_key},
      {{"votes", "topics", "create", "--title", "T", "--options", "x"}, false, no_key},
      {{"tasks", "get"}, true, "Error: accepts 1 arg(s), received 0\n"},
      {{"tasks", "get", "7", "--json", "false"}, true, "Error: accepts 1 arg(s), received 2\n"},
      {{"tasks", "create"}, true,
       "Error: required flag(s) \"description\", \"product-id\", \"title\" not set\n"},
      {{"payments", "links", "create", "--product-id", "P", "--name", "N"}, true,
       "Error: required flag(s) \"amount\" not set\n"},
      {{"comments", "create", "--product-id", "P1"}, true,
       "Error: required flag(s) \"body\" not set\n"},
      {{"tasks", "list", "--colour"}, true, "Error: unknown flag: --colour\n"},
      {{"tasks", "list", "--output"}, true, "Error: flag needs an argument: --output\n"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Would answer with success, so a command that wrongly got through would show up both in the
    // exit status and in the recorded requests.
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    AppRunner runner;
    if (c.with_key) runner.env.env["ZANDREL_API_KEY"] = "k";
    std::vector<std::string> args = c.args;
    // Put in front so that --output in the last case stays the final word; a word placed after it
    // could be taken as its value, and the missing argument would go unreported.
    args.insert(args.begin(), "--base-url=" + server.URL());
    auto result = runner.Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(server.Requests().empty());
  }
  // The texts fail at different points of ParseOptionsList: a bare A does not parse, a quoted
  // string and an object parse but are not arrays, [1] is an array whose element 0 is not a
  // string, and text after the closing bracket is refused as well.
  for (const char* options : {"", "A", "\"A\"", "{\"a\":1}", "[1]", "[\"A\"] x"}) {
    SCOPED_TRACE(options);
    AppRunner runner;
    runner.env.env["ZANDREL_API_KEY"] = "k";
    // No server is started for these: the list is refused while the request is being built, before
    // anything is sent, and a failed connection would not produce the expected prefix.
    auto result = runner.Run({"votes", "topics", "create", "--title", "T", "--options", options,
                              "--base-url", "http://127.0.0.1:1"});
    EXPECT_EQ(result.status, 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(result.err.rfind(bad_options, 0), 0u) << result.err;
    // A single newline shows that the detail adds no line of its own.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

// The server's answer appears on the error stream as it was received, between the HTTP status and
// the command's own closing error, and standard output stays free of it.
TEST(ResourceCommands, FailedStatusShowsTwoErrorLines) {
  ServedRun run = RunAgainstServer({"tasks", "get", "x"}, R"({"error":"not found"})", 404);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err,
            "Error: HTTP 404\n{\"error\":\"not found\"}\nError: request failed with status 404\n");
}

// A server's Location reaches the error line quoted with its control
// characters escaped, so that it can neither drive a terminal nor add a line
// to a log; the same bytes whether standard output is a terminal or not.
TEST(ResourceCommands, ErrorLineShowsAHostileLocationEscaped) {
  struct Case {
    std::string location;
    std::string shown;  // the URL as the error line quotes it
  };
  // The first location carries escape sequences that would set a terminal's title and clear its
  // screen. The second holds the one-character control introducer U+009B, the right-to-left
  // override U+202E, the line separator U+2028 and a quote, each expected in escaped form. Its
  // literal is split before "31m" because a hex escape takes in every hex digit that follows, so
  // \x9B31 would be read as one number. Both begin with "x:", hence the complaint about scheme
  // "x".
  const Case cases[] = {
      {"x:\x1b]0;TITLE\a\x1b[2J", R"("x:\x1b]0;TITLE\a\x1b[2J": unsupported protocol scheme "x")"},
      {"x:a\xC2\x9B" "31m\xE2\x80\xAE\xE2\x80\xA8z\"q",
       R"("x:a\u009b31m\u202e\u2028z\"q": unsupported protocol scheme "x")"},
  };
  for (const Case& c : cases) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(c.shown + (terminal ? " on a terminal" : " in a file"));
      // The response is spelled out byte by byte, so the control characters stand in the header
      // just as the case lists them.
      testing::ScriptedServer server(
          {{"HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n"}});
      AppRunner runner;
      runner.env.env["ZANDREL_API_KEY"] = "k";
      auto result = runner.Run({"tasks", "list", "--base-url", server.URL()}, terminal);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Error: request failed: Get " + c.shown + "\n");
    }
  }
}

// Another port of the same host may be another program: the key stays
// behind, while the request itself follows.
TEST(ResourceCommands, RedirectToAnotherPortDropsTheKey) {
  // Declared before api, whose handler refers to it, so that it is destroyed after api.
  LoopbackServer elsewhere([](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"id\":\"7\"}", "application/json");
  });
  // Makes a chain of two redirects: the request for task x is sent on to task 7 on this same
  // server, and the one for task 7 to /moved on the other. The run therefore makes three requests,
  // two here and one there.
  LoopbackServer api([&elsewhere](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/api/v1/tasks/7") {
      response.set_redirect(elsewhere.URL() + "/moved");
    } else {
      response.set_redirect("/api/v1/tasks/7");
    }
  });
  AppRunner runner;
  runner.env.env["ZANDREL_API_KEY"] = "k-123";
  auto result = runner.Run({"tasks", "get", "x", "--base-url", api.URL()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "id  7\n");
  const auto first = api.Requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].headers.find("Authorization")->second, "Bearer k-123");
  // The first redirect stays on the same host and port, so the key goes along; this separates
  // dropping it on a change of port from dropping it on any redirect.
  EXPECT_EQ(first[1].headers.find("Authorization")->second, "Bearer k-123");
  const auto moved = elsewhere.Requests();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].target, "/moved");
  EXPECT_EQ(moved[0].headers.count("Authorization"), 0u);
}

// Prints one answer under many flag combinations. The body has b before a, so the order tells the
// modes apart: JSON and table output put a first, while raw output repeats the body unchanged,
// with no newline added.
TEST(ResourceCommands, OutputModeFlagsStandAnywhere) {
  const std::string body = R"({"b":1,"a":"x"})";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The rows follow the order of tests in ResolveOutputMode. "--json --output raw" prints JSON
  // because --json is looked at first, while "--json=false" lets --output decide. Position does
  // not matter: --json gives the same text before and after the command words. Names that differ
  // in case, such as "Json", print the table and still exit with 0.
  const Case cases[] = {
      {{"--json", "tasks", "list"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"tasks", "list", "--json"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"--output", "json", "tasks", "list"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"tasks", "list", "--json", "--raw"}, body},
      {{"tasks", "list", "--raw", "--output", "json"}, body},
      {{"tasks", "list", "--json", "--output", "table"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"tasks", "list", "--json=false", "--output", "json"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"tasks", "list", "--output", "yaml"}, "a  x\nb  1\n"},
      {{"tasks", "list", "--output", "JSON"}, "a  x\nb  1\n"},
      {{"tasks", "list", "--output", "Json"}, "a  x\nb  1\n"},
      {{"tasks", "list", "--output", "RAW"}, "a  x\nb  1\n"},
      {{"tasks", "list", "--output", ""}, "a  x\nb  1\n"},
      {{"tasks", "list", "--output", "raw"}, body},
      {{"tasks", "list", "--json", "--output", "raw"}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {{"tasks", "list"}, "a  x\nb  1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ServedRun run = RunAgainstServer(c.args, body);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, c.out);
  }
}

}  // namespace
}  // namespace zandrel::commands
