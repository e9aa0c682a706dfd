#include "version/version.h"

namespace zandrel::version {

const std::string& Version() {
  static const std::string value = ZANDREL_VERSION;
  return value;
}

const std::string& DownloadBaseURL() {
  static const std::string value = ZANDREL_DOWNLOAD_BASE_URL;
  return value;
}

const std::string& DefaultBaseURL() {
  static const std::string value = ZANDREL_DEFAULT_BASE_URL;
  return value;
}

bool IsDevelopmentBuild() {
  const std::string& url = DownloadBaseURL();
  return url.size() >= 2 && url[0] == '_' && url[1] == '_';
}

}  // namespace zandrel::version
