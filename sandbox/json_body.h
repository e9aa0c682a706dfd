// Reading request bodies. A body must be exactly one JSON object. The field
// readers return plain values and remember the first missing or mistyped
// field as a 400 Status, so a handler reads all its fields, checks once, and
// only then changes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "http_status.h"

namespace zandrel::sandbox {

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
  std::vector<std::string> TextList(const char* name);

  // The first failure of the reads so far.
  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }

 private:
  // nullptr when the member is absent or null.
  const rapidjson::Value* Find(const char* name) const;
  void Fail(const char* name, std::string_view problem);

  const rapidjson::Value& object_;
  Status status_;
};

}  // namespace zandrel::sandbox
