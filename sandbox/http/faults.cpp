/*
 * Turns a JSON description into a checked fault, picks the fault that applies to a request, and
 * renders faults back to JSON. ReadFault refuses bad input and fills in the status that a
 * Retry-After value or a body implies, so the queue and the rendering work with settled values.
 * FaultQueue::Take then compares method, path pattern and query parameters in queue order, using
 * up one count of the fault it returns. The queue takes no lock of its own, and Take changes it.
 */
#include "http/faults.h"

#include <algorithm>
#include <iterator>

#include "domain/outcome.h"
#include "store/json_body.h"

namespace zandrel::sandbox {
namespace {

// The message in ReadFault spells this limit out, so both change together.
constexpr double kLongestDelaySeconds = 3600;
// Compared with exact case, so "get" is refused.
constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

// A query may repeat a name, so every value under it is tried: "status=done&status=open" carries
// status "open".
bool Carries(const std::multimap<std::string, std::string>& query, const std::string& name,
             const std::string& value) {
  const auto [first, last] = query.equal_range(name);
  for (auto parameter = first; parameter != last; ++parameter) {
    if (parameter->second == value) return true;
  }
  return false;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before plain equality, so a "*" in the text cannot use up the pattern's "*" as an
    // ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and tries the rest of the pattern again from
      // there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<Fault> ReadFault(const rapidjson::Value& object) {
  Fields fields(object);
  Fault fault;
  fault.method = fields.OptionalText("method").value_or("");
  fault.path = fields.Text("path");
  const std::optional<std::int64_t> status = fields.OptionalInteger("status");
  fault.retry_after = fields.OptionalText("retry_after");
  fault.body = fields.OptionalText("body");
  fault.delay_seconds = fields.OptionalNumber("delay_seconds").value_or(0);
  fault.close_mid_body = fields.OptionalBool("close_mid_body").value_or(false);
  const std::int64_t count = fields.OptionalInteger("count").value_or(1);
  fault.query = fields.OptionalTextMap("query");
  fields.RefuseOthers("a fault");
  // Problems met while reading the members come out here, before any value is checked or used.
  if (!fields.ok()) return fields.status();

  // Requests are matched by the exact method and by the path alone.
  if (!fault.method.empty() && std::find(std::begin(kMethods), std::end(kMethods), fault.method) == std::end(kMethods)) {
    return Outcome::Error("\"method\" must be GET, HEAD, POST, PUT, PATCH, DELETE or OPTIONS, not \"" + fault.method +
                             "\"",
                         kHttpBadRequest);
  }
  if (fault.path.find_first_of("?#") != std::string::npos) {
    return Outcome::Error("\"path\" " + fault.path + " never matches: a path holds no \"?\" or \"#\"; give query "
                         "parameters in \"query\"", kHttpBadRequest);
  }
  // For an empty path, path[0] is the string's terminating null character, so it is refused here
  // too.
  if (fault.path[0] != '/' && fault.path[0] != '*') {
    return Outcome::Error("\"path\" " + fault.path + " never matches: paths start with \"/\"", kHttpBadRequest);
  }
  // Only a pattern starting with this literal prefix is refused; "*" is accepted, since it matches
  // platform requests as well.
  if (fault.path.rfind("/sandbox/", 0) == 0) {
    return Outcome::Error("\"path\" " + fault.path + " never matches: requests under /sandbox/ are never faulted",
                         kHttpBadRequest);
  }
  if (status && (*status < 200 || *status > 599)) {
    return Outcome::Error("\"status\" must be from 200 to 599", kHttpUnprocessable);
  }
  // An explicit status wins. Otherwise a Retry-After value gives 429, a body alone gives 200, and
  // with neither the status stays 0, so the platform answers.
  fault.status = static_cast<int>(status.value_or(fault.retry_after ? kHttpTooManyRequests : 0));
  if (fault.body && fault.status == 0) fault.status = kHttpOk;
  // Written as a negated range so that a NaN, which fails both comparisons, would be refused too.
  if (!(fault.delay_seconds >= 0 && fault.delay_seconds <= kLongestDelaySeconds)) {
    return Outcome::Error("\"delay_seconds\" must be from 0 to 3600", kHttpUnprocessable);
  }
  // Checked as a 64-bit number, so the narrowing to int below cannot lose anything.
  if (count < 1 || count > 1000000) return Outcome::Error("\"count\" must be from 1 to 1000000", kHttpUnprocessable);
  fault.count = static_cast<int>(count);
  // A Retry-After value or a body has set a status by now, so these three tests cover all five
  // members the message names.
  if (fault.status == 0 && fault.delay_seconds == 0 && !fault.close_mid_body) {
    return Outcome::Error("a fault needs \"status\", \"retry_after\", \"body\", \"delay_seconds\" or \"close_mid_body\"",
                         kHttpUnprocessable);
  }
  return fault;
}

// Settings that are absent come out as null: an empty method, an empty query and status 0. The
// strings are copied into the allocator, so the JSON does not depend on the fault staying in the
// queue.
rapidjson::Value FaultJson(const Fault& fault, JsonAllocator& allocator) {
  const auto text = [&](const std::optional<std::string>& value) {
    return value ? rapidjson::Value(value->c_str(), allocator) : rapidjson::Value(rapidjson::kNullType);
  };
  rapidjson::Value json(rapidjson::kObjectType);
  json.AddMember("method", text(fault.method.empty() ? std::nullopt : std::optional(fault.method)), allocator);
  json.AddMember("path", rapidjson::Value(fault.path.c_str(), allocator), allocator);
  // Members can be added only to an object; with an empty query the loop does not run and the
  // value stays null.
  rapidjson::Value query(fault.query.empty() ? rapidjson::kNullType : rapidjson::kObjectType);
  for (const auto& [name, value] : fault.query) {
    query.AddMember(rapidjson::Value(name.c_str(), allocator), rapidjson::Value(value.c_str(), allocator), allocator);
  }
  json.AddMember("query", query, allocator);
  json.AddMember("status", fault.status == 0 ? rapidjson::Value() : rapidjson::Value(fault.status), allocator);
  json.AddMember("retry_after", text(fault.retry_after), allocator);
  json.AddMember("body", text(fault.body), allocator);
  json.AddMember("delay_seconds", fault.delay_seconds, allocator);
  json.AddMember("close_mid_body", fault.close_mid_body, allocator);
  json.AddMember("count", fault.count, allocator);
  return json;
}

std::optional<Fault> FaultQueue::Take(std::string_view method, std::string_view path,
                                      const std::multimap<std::string, std::string>& query) {
  for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
    if (!fault->method.empty() && fault->method != method) continue;
    if (!MatchesPattern(fault->path, path)) continue;
    const auto carried = [&query](const auto& parameter) { return Carries(query, parameter.first, parameter.second); };
    if (!std::all_of(fault->query.begin(), fault->query.end(), carried)) continue;
    // Copied first, because the erase below destroys the queued fault. The iterator is not used
    // after that.
    Fault taken = *fault;
    if (--fault->count == 0) faults_.erase(fault);
    // The copy stands for a single use, whatever count remains in the queue.
    taken.count = 1;
    return taken;
  }
  return std::nullopt;
}

}  // namespace zandrel::sandbox
