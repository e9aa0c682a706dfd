// Helpers shared by the endpoint handlers' source files: query values and
// the check of list filters, HTML replies.
#pragma once

#include <string>
#include <string_view>

#include "http/api.h"
#include "domain/outcome.h"
#include "domain/rules.h"

namespace zandrel::sandbox {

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
Status CheckFilter(std::string_view name, std::string_view value, const Choices& choices) {
  if (value.empty() || IsOneOf(choices, value)) return Status::OK();
  return Status::Error("the " + std::string(name) + " filter must be " + ListChoices(choices),
                       kHttpBadRequest);
}

inline Status RequiredQuery(std::string_view name, std::string_view value) {
  if (!value.empty()) return Status::OK();
  return Status::Error("the query parameter \"" + std::string(name) + "\" is required", kHttpBadRequest);
}

}  // namespace zandrel::sandbox
