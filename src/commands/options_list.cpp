/*
 * Turns a flag's text into a list in one pass over the parsed JSON, stopping with an error status
 * at the first element that is neither a string nor null.
 */
#include "commands/options_list.h"

#include <utility>

#include "json/json.h"

namespace zandrel::commands {

Result<std::optional<std::vector<std::string>>> ParseOptionsList(const std::string& text) {
  auto value = json::Parse(text);
  if (!value.ok()) return value.status();
  // A success without a list, so null stays distinct from [], which gives an empty list.
  if (value->is_null()) return std::optional<std::vector<std::string>>();
  if (!value->is_array()) {
    return Status::Error("the value is not an array");
  }
  std::vector<std::string> list;
  list.reserve(value->size());
  for (size_t i = 0; i < value->size(); ++i) {
    const json::Value& element = (*value)[i];
    if (element.is_null()) {
      list.emplace_back();
    } else if (element.is_string()) {
      list.emplace_back(element.AsString());
    } else {
      return Status::Error("element " + std::to_string(i) + " is not a string");
    }
  }
  return std::optional<std::vector<std::string>>(std::move(list));
}

}  // namespace zandrel::commands
