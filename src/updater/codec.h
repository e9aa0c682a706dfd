// The JSON forms the updater reads and writes: the download server's
// latest-version answer (with, in a signed release, its release time and
// assets) and the update-check.json cache record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/status.h"

namespace zandrel::updater {

// The record in update-check.json.
struct UpdateCache {
  std::optional<LocalTime> LastCheck;  // absent: never checked
  std::string LatestVersion;           // as the server sent it
};

// {"version": "..."}: the member is matched without regard to case; null, a
// missing member or a null body give "".
Result<std::string> DecodeVersionResponse(std::string_view body);
// What a signed latest-version answer says about one asset.
struct SignedAsset {
  std::string released;  // RFC 3339, as the answer gives it
  LocalTime released_at;
  std::string sha256;    // 64 lower-case hexadecimal digits
  uint64_t size = 0;
};

// {"released": "<RFC 3339>", "assets": {"<asset>": {"sha256": "...",
// "size": N}, ...}, ...}: the release time and `asset`'s entry; a missing or
// malformed member is an error.
Result<SignedAsset> DecodeSignedAsset(std::string_view body, std::string_view asset);

// Compact: {"last_check":"<RFC 3339>","latest_version":"..."}.
Result<std::string> EncodeCache(const UpdateCache& cache);
Result<UpdateCache> DecodeCache(std::string_view text);

}  // namespace zandrel::updater
