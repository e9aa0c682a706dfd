// A body watcher for tests: records what it is shown of an answer's body
// and checks that the memory it was shown lasts until it is released.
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
    shown = body;
    released = false;
  }
  // Reads the memory it was shown: under AddressSanitizer a release that
  // comes after the memory went fails the test.
  void Release() override {
    if (begins == 0 || (!released && shown != seen)) grew_in_order = false;
    shown = {};
    released = true;
  }

  int begins = 0;
  std::string seen;  // the body as last shown
  bool grew_in_order = true;  // and released only after a Begin
  bool released = false;      // since the last Grown
  std::string_view shown;     // the memory last shown, until released
};

}  // namespace zandrel::testing
