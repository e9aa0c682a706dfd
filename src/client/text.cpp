// Wait durations as the retry message shows them.
#include <cstdint>
#include <string>

#include "client/client.h"

namespace zandrel::client {

std::string DurationText(int64_t seconds) {
  if (seconds == 0) return "0s";
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t rest = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  std::string text = seconds < 0 ? "-" : "";
  uint64_t hours = rest / 3600, minutes = rest % 3600 / 60, secs = rest % 60;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(secs) + "s";
}

}  // namespace zandrel::client
