/*
 * Turns a request body into typed values. ParseObject yields the JSON object or a 400 error, and a
 * Fields built on that object reads its members by name. The readers look a member up through Find
 * and report a problem through Fail, which keeps the first one. A failed read still returns a
 * value, such as 0 or an empty string, so a caller must check ok() before using what it read.
 * Fields holds only a reference, so the parsed document must outlive it.
 */
#include "json_body.h"

#include <rapidjson/error/en.h>

#include "http_status.h"

namespace zandrel::sandbox {

Result<rapidjson::Document> ParseObject(std::string_view text) {
  rapidjson::Document document;
  // Iterative parsing keeps deeply nested input from exhausting the stack.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  // The text must be one JSON value and no more: anything but whitespace after it is an error too.
  // Invalid UTF-8 is refused as well.
  document.Parse<kFlags>(text.data(), text.size());
  if (document.HasParseError()) {
    return Status::Error("malformed JSON at offset " + std::to_string(document.GetErrorOffset()) +
                             ": " + rapidjson::GetParseError_En(document.GetParseError()),
                         kHttpBadRequest);
  }
  if (!document.IsObject()) {
    return Status::Error("the request body must be a JSON object", kHttpBadRequest);
  }
  return document;
}

const rapidjson::Value* Fields::Find(const char* name) const {
  const auto member = object_.FindMember(name);
  if (member == object_.MemberEnd() || member->value.IsNull()) return nullptr;
  return &member->value;
}

void Fields::Fail(const char* name, std::string_view problem) {
  if (!status_.ok()) return;
  std::string message = "\"";
  message.append(name).append("\" ").append(problem);
  status_ = Status::Error(std::move(message), kHttpBadRequest);
}

std::string Fields::Text(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsString()) {
    Fail(name, "must be a string");
  } else if (value->GetStringLength() == 0) {
    Fail(name, "must not be empty");
  } else {
    return std::string(value->GetString(), value->GetStringLength());
  }
  return {};
}

std::optional<std::string> Fields::OptionalText(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->IsString()) {
    Fail(name, "must be a string");
    return std::nullopt;
  }
  if (value->GetStringLength() == 0) return std::nullopt;
  return std::string(value->GetString(), value->GetStringLength());
}

std::int64_t Fields::Integer(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsInt64()) {
    // Numbers such as 3.0 and 9223372036854775808 (2^63) also end here, as neither is held as a
    // signed 64-bit integer.
    Fail(name, "must be an integer");
  } else {
    return value->GetInt64();
  }
  return 0;
}

std::optional<std::int64_t> Fields::OptionalInteger(const char* name) {
  if (Find(name) == nullptr) return std::nullopt;
  // Integer reports a wrong type; the result then holds 0, not nullopt.
  return Integer(name);
}

std::optional<bool> Fields::OptionalBool(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->IsBool()) {
    Fail(name, "must be true or false");
    return std::nullopt;
  }
  return value->GetBool();
}

double Fields::Number(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
  } else if (!value->IsNumber()) {
    Fail(name, "must be a number");
  } else {
    return value->GetDouble();
  }
  return 0;
}

std::vector<std::string> Fields::TextList(const char* name) {
  const rapidjson::Value* value = Find(name);
  if (value == nullptr) {
    Fail(name, "is required");
    return {};
  }
  std::vector<std::string> texts;
  if (value->IsArray()) {
    for (const rapidjson::Value& element : value->GetArray()) {
      // Stopping at the first other element leaves `texts` shorter than the array: ["a",1,"b"]
      // gives 1 of 3 and fails below. An empty array passes, as 0 equals 0.
      if (!element.IsString()) break;
      texts.emplace_back(element.GetString(), element.GetStringLength());
    }
    if (texts.size() == value->Size()) return texts;
  }
  Fail(name, "must be an array of strings");
  return {};
}

}  // namespace zandrel::sandbox
