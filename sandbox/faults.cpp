/*
 * Reads faults to inject from JSON, writes them back as JSON and hands them out to matching
 * requests. ReadFault turns the combinations a client may send into one checked Fault, and
 * FaultJson shows it again. FaultQueue::Take picks the first fault whose method and path pattern
 * fit, in queue order, and uses up one of its count.
 */
#include "faults.h"

#include "http_status.h"
#include "json_body.h"

namespace zandrel::sandbox {
namespace {

constexpr double kLongestDelaySeconds = 3600;

}  // namespace

// The pattern must cover the whole text, and "*" stands for any run of characters, slashes and the
// empty run included.
bool MatchesPattern(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" swallows one more character and matching resumes behind it. For
      // "*ab" and "aab", the "b" fails at index 1, so the star takes the first "a" and "ab" then
      // fits.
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
  const rapidjson::Value::ConstMemberIterator delay = object.FindMember("delay_seconds");
  const bool has_delay = delay != object.MemberEnd() && !delay->value.IsNull();
  if (has_delay) fault.delay_seconds = fields.Number("delay_seconds");
  fault.close_mid_body = fields.OptionalBool("close_mid_body").value_or(false);
  const std::int64_t count = fields.OptionalInteger("count").value_or(1);
  // The fields are read first and errors asked for once here, so the values above must not be
  // acted on earlier.
  if (!fields.ok()) return fields.status();

  if (status && (*status < 200 || *status > 599)) {
    return Status::Error("\"status\" must be from 200 to 599", kHttpUnprocessable);
  }
  // Zero means that no status is forced. A retry_after alone implies 429, and the next line makes
  // a body alone imply 200.
  fault.status = static_cast<int>(status.value_or(fault.retry_after ? kHttpTooManyRequests : 0));
  if (fault.body && fault.status == 0) fault.status = kHttpOk;
  // The condition is written as a negation so that NaN, which fails both comparisons, is refused
  // too.
  if (!(fault.delay_seconds >= 0 && fault.delay_seconds <= kLongestDelaySeconds)) {
    return Status::Error("\"delay_seconds\" must be from 0 to 3600", kHttpUnprocessable);
  }
  if (count < 1 || count > 1000000) return Status::Error("\"count\" must be from 1 to 1000000", kHttpUnprocessable);
  fault.count = static_cast<int>(count);
  if (fault.status == 0 && fault.delay_seconds == 0 && !fault.close_mid_body) {
    return Status::Error("a fault needs \"status\", \"retry_after\", \"body\", \"delay_seconds\" or \"close_mid_body\"",
                         kHttpUnprocessable);
  }
  return fault;
}

rapidjson::Value FaultJson(const Fault& fault, JsonAllocator& allocator) {
  const auto text = [&](const std::optional<std::string>& value) {
    return value ? rapidjson::Value(value->c_str(), allocator) : rapidjson::Value(rapidjson::kNullType);
  };
  rapidjson::Value json(rapidjson::kObjectType);
  // An empty method, which matches any request, is shown as null, as is a status of zero.
  json.AddMember("method", text(fault.method.empty() ? std::nullopt : std::optional(fault.method)), allocator);
  json.AddMember("path", rapidjson::Value(fault.path.c_str(), allocator), allocator);
  json.AddMember("status", fault.status == 0 ? rapidjson::Value() : rapidjson::Value(fault.status), allocator);
  json.AddMember("retry_after", text(fault.retry_after), allocator);
  json.AddMember("body", text(fault.body), allocator);
  json.AddMember("delay_seconds", fault.delay_seconds, allocator);
  json.AddMember("close_mid_body", fault.close_mid_body, allocator);
  json.AddMember("count", fault.count, allocator);
  return json;
}

std::optional<Fault> FaultQueue::Take(std::string_view method, std::string_view path) {
  for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
    if (!fault->method.empty() && fault->method != method) continue;
    if (!MatchesPattern(fault->path, path)) continue;
    // The copy comes before the countdown, because erasing destroys the element. With a count of
    // 2, the first call leaves 1 and the second removes the fault.
    Fault taken = *fault;
    if (--fault->count == 0) faults_.erase(fault);
    taken.count = 1;
    return taken;
  }
  return std::nullopt;
}

}  // namespace zandrel::sandbox
