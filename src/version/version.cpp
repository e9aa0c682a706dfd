/*
 * Turns compile-time macros into a BuildInfo value.
 */
#include "version/version.h"

namespace zandrel::version {

BuildInfo ThisBuild() {
  // Filled by position, so keep BuildInfo's field order.
  return BuildInfo{ZANDREL_VERSION, ZANDREL_DOWNLOAD_BASE_URL, ZANDREL_DEFAULT_BASE_URL};
}

}  // namespace zandrel::version
