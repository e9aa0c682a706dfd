// The updater's codecs: the latest-version answer, the update-check.json
// record and the RFC 3339 times inside it. Any bytes decode or fail with a
// message; a decoded record and a parsed time write back as text that reads
// back the same; and any point in time with a whole-minute zone offset of
// less than a day (the first 12 bytes of the input) formats without
// undefined behaviour and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "updater/codec.h"
#include "updater/rfc3339.h"

using zandrel::fuzz::Expect;
namespace updater = zandrel::updater;

namespace {

bool SameTime(const zandrel::LocalTime& a, const zandrel::LocalTime& b) {
  return a.unix_nanos == b.unix_nanos && a.utc_offset_seconds == b.utc_offset_seconds;
}

void CheckTime(const zandrel::LocalTime& time) {
  auto text = updater::FormatRFC3339(time);
  if (!text.ok()) return;  // a year outside 0 to 9999
  auto back = updater::ParseRFC3339(*text);
  Expect(back.ok(), "a formatted time parses");
  Expect(SameTime(*back, time), "a formatted time parses back to itself");
}

void CheckCache(std::string_view text) {
  auto cache = updater::DecodeCache(text);
  if (!cache.ok()) {
    Expect(!cache.status().message().empty(), "a decoding error says why");
    return;
  }
  if (cache->LastCheck) CheckTime(*cache->LastCheck);
  auto encoded = updater::EncodeCache(*cache);
  Expect(encoded.ok(), "a decoded record encodes");
  auto again = updater::DecodeCache(*encoded);
  Expect(again.ok(), "an encoded record decodes");
  Expect(again->LatestVersion == cache->LatestVersion, "the version survives");
  Expect(again->LastCheck.has_value(), "the time of the last check is written");
  if (cache->LastCheck) Expect(SameTime(*again->LastCheck, *cache->LastCheck), "the time survives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zandrel::fuzz::AsText(data, size);
  auto version = updater::DecodeVersionResponse(text);
  if (!version.ok()) Expect(!version.status().message().empty(), "a decoding error says why");
  CheckCache(text);
  auto time = updater::ParseRFC3339(text);
  if (time.ok()) CheckTime(*time);

  if (size >= 12) {
    zandrel::LocalTime any;
    int32_t offset_minutes;
    std::memcpy(&any.unix_nanos, data, 8);
    std::memcpy(&offset_minutes, data + 8, 4);
    any.utc_offset_seconds = offset_minutes % (24 * 60) * 60;
    CheckTime(any);
  }
  return 0;
}
