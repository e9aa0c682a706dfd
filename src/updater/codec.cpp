/*
 * Turns the updater's JSON text into checked values and writes the cache record back as JSON. Each
 * decoder parses the whole text first, then checks its shape, and returns either a complete result
 * or an error. The version answer and the cache record share one reader for optional string
 * members and look names up without regard to case. The signed release goes through the plain
 * lookup instead, and there each member that is read is required. Nothing is kept between calls.
 */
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

Result<SignedAsset> DecodeSignedAsset(std::string_view body, std::string_view asset) {
  auto value = json::Parse(body);
  if (!value.ok()) return value.status();
  auto missing = [](std::string_view what) {
    return Status::Error("the signed release has no valid " + std::string(what));
  };
  if (!value->is_object()) return missing("object");
  SignedAsset signed_asset;
  const json::Value* released = value->Find("released");
  if (released == nullptr || !released->is_string()) return missing("\"released\"");
  // The text must parse as a time before it is kept, so released and released_at describe the same
  // moment.
  auto released_at = ParseRFC3339(released->AsString());
  if (!released_at.ok()) return missing("\"released\"");
  signed_asset.released = std::string(released->AsString());
  signed_asset.released_at = *released_at;
  const json::Value* assets = value->Find("assets");
  // Without an assets member, entry stays null and ends in the same error as an asset that is not
  // listed.
  const json::Value* entry = assets == nullptr ? nullptr : assets->Find(asset);
  if (entry == nullptr || !entry->is_object()) {
    return missing("entry for " + std::string(asset));
  }
  const json::Value* sha256 = entry->Find("sha256");
  // Length and character set together admit just 64 digits from 0-9 and a-f; upper-case digits are
  // refused, not converted.
  if (sha256 == nullptr || !sha256->is_string() || sha256->AsString().size() != 64 ||
      sha256->AsString().find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return missing("sha256 for " + std::string(asset));
  }
  signed_asset.sha256 = std::string(sha256->AsString());
  // Sizes up to 2^53 are exact in the double a parsed number is.
  const json::Value* size = entry->Find("size");
  const double bytes = size == nullptr ? -1 : size->AsNumber();
  // The range tests come before the cast, because converting a negative or too large double to
  // uint64_t is undefined. The round trip then refuses fractions: 10.5 becomes 10, which differs
  // from 10.5.
  if (size == nullptr || !size->is_number() || bytes < 0 || bytes > 9007199254740992.0 ||
      bytes != static_cast<double>(static_cast<uint64_t>(bytes))) {
    return missing("size for " + std::string(asset));
  }
  signed_asset.size = static_cast<uint64_t>(bytes);
  return signed_asset;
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
  // A missing or empty last_check leaves LastCheck unset, which IsFresh treats as stale; other
  // text must parse, or the whole record is refused.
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
