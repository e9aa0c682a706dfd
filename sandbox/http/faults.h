// Failures queued on purpose (POST /sandbox/faults), so that a client's
// handling of rate limits, server errors, slow answers, bodies that are not
// JSON and broken connections can be tried. Each fault matches a method
// (or any), a path pattern in which "*" stands for any run of characters
// and, when given, query parameters, and lasts for `count` matching
// requests; the oldest matching fault is used first. A fault that could
// never match, or has a member the sandbox does not know, is refused.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "domain/outcome.h"
#include "store/records_json.h"

namespace zandrel::sandbox {

struct Fault {
  std::string method;  // empty: any method
  std::string path;
  // Parameters the request's query must carry with these values.
  std::map<std::string, std::string> query;
  // The answer's status instead of the platform's; 0 keeps the platform's
  // answer (and lets the request take effect).
  int status = 0;
  std::optional<std::string> retry_after;
  // A body sent as text/plain instead of the platform's JSON.
  std::optional<std::string> body;
  double delay_seconds = 0;
  // The answer announces its full length, sends half and closes.
  bool close_mid_body = false;
  int count = 1;

  // Whether the platform answers (and the request takes effect).
  bool ReachesPlatform() const { return status == 0 && !body; }
};

// Reads one fault from a request body; 400 or 422 on a bad one.
Result<Fault> ReadFault(const rapidjson::Value& object);
rapidjson::Value FaultJson(const Fault& fault, JsonAllocator& allocator);
// "*" matches any run of characters, everything else itself.
bool MatchesPattern(std::string_view pattern, std::string_view text);

class FaultQueue {
 public:
  void Add(Fault fault) { faults_.push_back(std::move(fault)); }
  // The first fault matching the request, counted down.
  std::optional<Fault> Take(std::string_view method, std::string_view path,
                            const std::multimap<std::string, std::string>& query);
  const std::deque<Fault>& faults() const { return faults_; }
  void Clear() { faults_.clear(); }

 private:
  std::deque<Fault> faults_;
};

}  // namespace zandrel::sandbox
