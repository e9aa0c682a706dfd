// A body watcher for tests: records what it is shown of an answer's body.
#pragma once

#include <string>
#include <string_view>

#include "transport/transport.h"

namespace zandrel::testing {

struct RecordingWatcher : BodyWatcher {
  void Begin() override {
    ++begins;
    seen.clear();
  }
  void Grown(std::string_view body) override {
    if (!body.starts_with(seen)) grew_in_order = false;
    seen = body;
  }

  int begins = 0;
  std::string seen;  // the body as last shown
  bool grew_in_order = true;
};

}  // namespace zandrel::testing
