// A system library opened with dlopen the first time a run needs it, so that
// runs which never need it (most of them) never load it: libcurl when a
// request is sent, libcrypto when a release signature is checked. POSIX only.
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "base/status.h"

namespace zandrel {

// Binds the library's functions by name; the first missing name is
// remembered in `missing`.
class SharedLibrary {
 public:
  // Opens `name` for good (it is never closed); a failure names what it
  // was for (`purpose`, "the HTTPS library") and the package to install.
  static Result<SharedLibrary> Open(const char* name, const std::string& purpose,
                                    const std::string& package) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      return Status::Error("cannot load " + purpose + ": " + (reason != nullptr ? reason : name) +
                           "; install the " + package + " package");
    }
    return SharedLibrary(name, handle);
  }

  template <typename Function>
  void Bind(const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle_, symbol));
    if (function == nullptr && missing_.empty()) missing_ = symbol;
  }

  // OK when every Bind found its function.
  Status Complete() const {
    if (missing_.empty()) return Status::OK();
    return Status::Error(name_ + " lacks " + missing_);
  }

 private:
  SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}

  std::string name_;
  void* handle_;
  std::string missing_;
};

}  // namespace zandrel
