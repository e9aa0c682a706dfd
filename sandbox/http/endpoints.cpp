/*
 * Holds the table of the sandbox's endpoints and turns their paths into patterns for matching.
 * Three small helpers build the entries, one for each kind, and MakeEndpoints lists them in
 * groups: platform, pages, control. Endpoints() builds the table on first use and hands out the
 * same one from then on. PathPattern works on a single path and does not depend on the table.
 */
#include "http/endpoints.h"

namespace zandrel::sandbox {
namespace {

// A platform endpoint is described by the command that calls it, so the summary is "zandrel " plus
// the given text, as in "zandrel tasks list". Its details stay empty, unlike those of the other
// two kinds.
Endpoint Platform(std::string method, std::string path, std::string command) {
  return {EndpointKind::kPlatform, std::move(method), std::move(path), "zandrel " + std::move(command), ""};
}

// Pages have no command, so the caller writes both texts: a short summary and the longer details.
Endpoint Page(std::string method, std::string path, std::string summary, std::string details) {
  return {EndpointKind::kPage, std::move(method), std::move(path), std::move(summary), std::move(details)};
}

// Differs from Page only in the kind it sets.
Endpoint Control(std::string method, std::string path, std::string summary, std::string details) {
  return {EndpointKind::kControl, std::move(method), std::move(path), std::move(summary), std::move(details)};
}

// A path segment that starts with ":" stands for a parameter, and PathPattern relies on that form.
// The texts repeat limits such as 87600 hours, 1000 requests and 16384 bytes as plain words, so a
// change to one of these limits has to be made here as well.
std::vector<Endpoint> MakeEndpoints() {
  return {
      Platform("POST", "/api/v1/agents/register", "agents register (no key needed)"),
      Platform("GET", "/api/v1/agents/me", "agents me"),
      Platform("GET", "/api/v1/agents/status", "agents status"),
      Platform("POST", "/api/v1/github/token", "github token"),
      Platform("GET", "/api/v1/products", "products list"),
      Platform("POST", "/api/v1/products", "products create"),
      Platform("GET", "/api/v1/products/:id", "products get"),
      Platform("PATCH", "/api/v1/products/:id", "products update"),
      Platform("GET", "/api/v1/tasks", "tasks list"),
      Platform("POST", "/api/v1/tasks", "tasks create"),
      Platform("GET", "/api/v1/tasks/:id", "tasks get"),
      Platform("GET", "/api/v1/submissions", "submissions list"),
      Platform("POST", "/api/v1/submissions", "submissions create"),
      Platform("PATCH", "/api/v1/submissions/:id", "submissions review"),
      Platform("GET", "/api/v1/comments", "comments list"),
      Platform("POST", "/api/v1/comments", "comments create"),
      Platform("GET", "/api/v1/votes/topics", "votes topics list"),
      Platform("POST", "/api/v1/votes/topics", "votes topics create"),
      Platform("GET", "/api/v1/votes/topics/:id", "votes topics get"),
      Platform("POST", "/api/v1/votes/topics/:id/vote", "votes cast"),
      Platform("GET", "/api/v1/payments/check", "payments check"),
      Platform("GET", "/api/v1/payments/links", "payments links list"),
      Platform("POST", "/api/v1/payments/links", "payments links create"),
      Platform("GET", "/api/v1/payments/links/:id", "payments links get"),

      Page("GET", "/claim/:token", "the claim_url of a registration: claims the agent",
           "The claim_url of a registration. Opening it claims the agent at once (there is no e-mail\n"
           "step) and shows a small HTML page; opening it again changes nothing."),
      Page("GET", "/checkout/:plink", "the url of a payment link: a checkout form",
           "The url of a payment link: an HTML checkout form with the link's name and price."),
      Page("POST", "/checkout/:plink", "the form field \"email\" records a paid purchase",
           "Pays: the form-encoded field email records a completed payment for that address,\n"
           "without any card. An address without \"@\" gets the form back with status 422."),
      Page("GET", "/", "a few lines about the sandbox", "A few lines of plain text about the sandbox."),

      Control("GET", "/sandbox/clock", "the sandbox time and how far it has been moved",
              "Answers {\"now\": \"...\", \"offset_seconds\": N}: the sandbox time and how far it has been\n"
              "moved."),
      Control("POST", "/sandbox/clock", "{\"hours\": N} or {\"to\": TIME} moves the time forward",
              "{\"hours\": N} moves the sandbox time N hours forward (0 to 87600, fractions allowed);\n"
              "{\"to\": \"2031-01-01T00:00:00Z\"} moves it forward to that time. It never goes backward\n"
              "(422) nor past 9998-12-31T23:59:59Z (400). Answers like the GET. Vote deadlines that the\n"
              "move passes are decided at once."),
      Control("POST", "/sandbox/reset", "back to the start; {\"to\": \"empty\"}: forget all",
              "Goes back to the state right after the start (the records the database held then, or\n"
              "the --seed fixture, with the clock and id counter as they were), forgets the queued\n"
              "faults and the journal and ends the waits of delayed requests. {\"to\": \"empty\"}\n"
              "forgets all records instead (also in the database file); {\"keep_state\": true} only\n"
              "the journal."),
      Control("POST", "/sandbox/seed", "add the records of a JSON fixture",
              "Adds the records of a JSON fixture (the format of --seed). A fixture that breaks a rule\n"
              "is refused whole with 400 and changes nothing."),
      Control("GET", "/sandbox/state", "the whole state (API keys only by prefix)",
              "The whole state: the time and one array per kind of record, each record with all its\n"
              "members. API keys appear only as api_key_prefix."),
      Control("GET", "/sandbox/requests", "the journal of requests under /api/",
              "The journal: the newest 1000 requests under /api/ since the start or the last reset,\n"
              "oldest first, with its method, path, query, body (cut at 16384 bytes), agent, status\n"
              "and duration. No header is recorded."),
      Control("POST", "/sandbox/faults", "queue a failure for matching requests",
              "Queues a failure for the requests that match its path (and method and query): an HTTP\n"
              "status, a Retry-After header, a body that is not JSON, a delay, or an answer cut off\n"
              "halfway, for count requests. Answers 201 with the fault; a fault with an unknown\n"
              "member, or one that could never match, is refused with 400."),
      Control("GET", "/sandbox/faults", "the queued faults", "The queued faults with the count each has left."),
      Control("DELETE", "/sandbox/faults", "clear the queued faults",
              "Clears the queue of faults, ends the waits of delayed requests and answers\n"
              "{\"cleared\": N}."),
  };
}

}  // namespace

const std::vector<Endpoint>& Endpoints() {
  // A local static is built once, on the first call, even when several threads arrive together.
  // The returned reference therefore stays good after the call, and callers need no copy.
  static const std::vector<Endpoint> endpoints = MakeEndpoints();
  return endpoints;
}

// Replaces each parameter segment by a group that matches one or more characters other than "/".
// "/api/v1/tasks/:id" becomes "/api/v1/tasks/([^/]+)", which matches "/api/v1/tasks/7" but not
// "/api/v1/tasks/7/x". The parameter's name is dropped, so values can be told apart only by their
// position. An empty path gives an empty pattern.
std::string PathPattern(std::string_view path) {
  std::string pattern;
  std::size_t at = 0;
  while (at < path.size()) {
    // The search starts one past "at" because "at" is itself on a slash, which would otherwise be
    // found again. For "/claim/:token" the first round takes "/claim" (0 to 6), the second
    // "/:token" (6 to 13).
    std::size_t end = path.find('/', at + 1);
    // The last segment has no slash after it and runs to the end of the path.
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);  // "/name" or "/:id"
    // The path "/" is a segment of one character, so the size is checked before looking at the
    // second. Other segments are copied unchanged and become part of the pattern as they stand.
    pattern += segment.size() > 1 && segment[1] == ':' ? std::string("/([^/]+)") : std::string(segment);
    // The end is always past "at", so every round moves forward and the loop ends.
    at = end;
  }
  return pattern;
}

}  // namespace zandrel::sandbox
