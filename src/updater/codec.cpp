#include "updater/codec.h"

#include "json/json.h"
#include "updater/rfc3339.h"

namespace zandrel::updater {
namespace {

// The text of a string member; "" when it is missing or null.
Result<std::string> OptionalString(const json::Value& object, std::string_view name,
                                   bool ignore_case) {
  const json::Value* member =
      ignore_case ? object.FindCaseInsensitive(name) : object.Find(name);
  if (member == nullptr || member->is_null()) return std::string();
  if (!member->is_string()) {
    return Status::Error("member \"" + std::string(name) + "\" is not a string");
  }
  return std::string(member->AsString());
}

}  // namespace

Result<std::string> DecodeVersionResponse(std::string_view body) {
  auto value = json::Parse(body);
  if (!value.ok()) return value.status();
  if (value->is_null()) return std::string();
  if (!value->is_object()) return Status::Error("latest-version answer is not a JSON object");
  return OptionalString(*value, "version", true);
}

Result<std::string> EncodeCache(const UpdateCache& cache) {
  std::string last_check = "0001-01-01T00:00:00Z";  // never checked
  if (cache.LastCheck) {
    auto text = FormatRFC3339(*cache.LastCheck);
    if (!text.ok()) return text.status();
    last_check = *text;
  }
  std::string out = "{\"last_check\":";
  json::AppendQuoted(last_check, &out);
  out += ",\"latest_version\":";
  json::AppendQuoted(cache.LatestVersion, &out);
  out += '}';
  return out;
}

Result<UpdateCache> DecodeCache(std::string_view text) {
  auto value = json::Parse(text);
  if (!value.ok()) return value.status();
  UpdateCache cache;
  if (value->is_null()) return cache;
  if (!value->is_object()) return Status::Error("update cache is not a JSON object");
  auto last_check = OptionalString(*value, "last_check", true);
  if (!last_check.ok()) return last_check.status();
  if (!last_check->empty()) {
    auto time = ParseRFC3339(*last_check);
    if (!time.ok()) return time.status();
    cache.LastCheck = *time;
  }
  auto latest = OptionalString(*value, "latest_version", true);
  if (!latest.ok()) return latest.status();
  cache.LatestVersion = std::move(*latest);
  return cache;
}

}  // namespace zandrel::updater
