// The JSON forms the updater reads and writes: the download server's
// latest-version answer and the update-check.json cache record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace zandrel::updater {

// The record in update-check.json.
struct UpdateCache {
  std::optional<LocalTime> LastCheck;  // absent: never checked
  std::string LatestVersion;           // as the server sent it
};

// {"version": "..."}: the member is matched without regard to case; null, a
// missing member or a null body give "".
Result<std::string> DecodeVersionResponse(std::string_view body);
// Compact: {"last_check":"<RFC 3339>","latest_version":"..."}.
Result<std::string> EncodeCache(const UpdateCache& cache);
Result<UpdateCache> DecodeCache(std::string_view text);

}  // namespace zandrel::updater
