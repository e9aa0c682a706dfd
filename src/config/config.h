// The configuration file config.json (API key and base URL) and the rules that
// resolve the API key and base URL from option, environment and file.
// Stateless: every call reads the environment and the file afresh.
#pragma once

#include <string>

#include "base/status.h"
#include "platform/system.h"

namespace zandrel::config {

inline constexpr const char* kProgramName = "zandrel";
inline constexpr const char* kAPIKeyEnvVar = "ZANDREL_API_KEY";

struct Config {
  std::string APIKey;   // "api_key"
  std::string BaseURL;  // "base_url"
};

std::string Dir(const System& sys);
std::string Path(const System& sys);
Result<Config> Load(const System& sys);
Status Save(const System& sys, const Config& config);
Status Clear(const System& sys);
Result<std::string> ResolveAPIKey(const System& sys, const std::string& flagValue);
std::string ResolveBaseURL(const System& sys, const std::string& flagValue);
std::string MaskKey(const std::string& key);

}  // namespace zandrel::config
