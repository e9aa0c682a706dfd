// Reading JSON: request bodies, fixtures and the records of the database
// all pass ParseJson. A body must be exactly one JSON object. The field
// readers return plain values and remember the first missing or mistyped
// field as a 400 Outcome, so a handler reads all its fields, checks once,
// and only then changes anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "domain/outcome.h"

namespace zandrel::sandbox {

// How deeply arrays and objects may nest in any JSON the sandbox reads:
// far deeper than any request or record needs, and shallow enough for the
// code that copies and writes documents recursively.
inline constexpr int kDeepestNesting = 64;

// Parses `text` as one JSON value of valid UTF-8 nested at most
// kDeepestNesting levels into `document`; a 400 Outcome naming the problem.
Outcome ParseJson(std::string_view text, rapidjson::Document& document);
Result<rapidjson::Document> ParseObject(std::string_view text);

class Fields {
 public:
  explicit Fields(const rapidjson::Value& object) : object_(object) {}

  // A string with at least one character.
  std::string Text(const char* name);
  // Absent, null and "" all read as no value.
  std::optional<std::string> OptionalText(const char* name);
  std::int64_t Integer(const char* name);
  std::optional<std::int64_t> OptionalInteger(const char* name);
  std::optional<bool> OptionalBool(const char* name);
  double Number(const char* name);
  std::optional<double> OptionalNumber(const char* name);
  std::vector<std::string> TextList(const char* name);
  // An object whose members are all strings; absent or null: empty.
  std::map<std::string, std::string> OptionalTextMap(const char* name);

  // Fails on the first member that none of the reads so far asked for,
  // naming it and `what` the object is ("a fault").
  void RefuseOthers(std::string_view what);

  // The first failure of the reads so far.
  const Outcome& status() const { return status_; }
  bool ok() const { return status_.ok(); }

 private:
  // nullptr when the member is absent or null.
  const rapidjson::Value* Find(const char* name);
  void Fail(const char* name, std::string_view problem);

  const rapidjson::Value& object_;
  std::vector<std::string> asked_;
  Outcome status_;
};

}  // namespace zandrel::sandbox
