// One call to the sandbox and its reply, apart from the HTTP server: what
// the handlers read (path parameters, query, body, API key) and what they
// answer, with the helpers they share: JSON, error and HTML replies, query
// values and the check of list filters. Every refusal is a JSON object
// {"error": "..."} with the matching status.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "domain/outcome.h"
#include "domain/rules.h"

namespace zandrel::sandbox {

struct Call {
  std::vector<std::string> path_params;  // in the order of the route's pattern
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> form;  // fields of a form-encoded body
  std::string body;
  std::string api_key;  // from "Authorization: Bearer <key>"
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
};

Reply JsonReply(int status, const rapidjson::Value& value);
Reply ErrorReply(int status, std::string_view message);
Reply ErrorReply(const Outcome& status);

inline Reply HtmlReply(int status, std::string page) {
  return Reply{status, "text/html; charset=utf-8", std::move(page), {}};
}

// The query value of `name`, empty when absent.
inline std::string QueryValue(const Call& call, const std::string& name) {
  const auto found = call.query.find(name);
  return found == call.query.end() ? std::string() : found->second;
}

// A filter value must be empty (no filter) or one of `choices`.
template <typename Choices>
Outcome CheckFilter(std::string_view name, std::string_view value, const Choices& choices) {
  if (value.empty() || IsOneOf(choices, value)) return Outcome::OK();
  return Outcome::Error("the " + std::string(name) + " filter must be " + ListChoices(choices),
                       kHttpBadRequest);
}

inline Outcome RequiredQuery(std::string_view name, std::string_view value) {
  if (!value.empty()) return Outcome::OK();
  return Outcome::Error("the query parameter \"" + std::string(name) + "\" is required", kHttpBadRequest);
}

}  // namespace zandrel::sandbox
