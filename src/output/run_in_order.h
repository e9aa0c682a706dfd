// Makes the texts of the runs of a large printout on several threads and
// hands them over in order on the calling thread, so that printing uses
// several cores while its output stays what one thread writes. Only a few
// texts are made ahead of the one being handed over, and a run whose text
// grows large hands it over in parts once its turn has come, so that memory
// stays a few chunks whatever the runs hold. Stops as soon as the receiver
// wants no more (its reader is gone).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace zandrel::output {

// Appends the text of run `index` to *text; may call flush(text) to hand
// over what it holds so far, which leaves *text empty and returns false
// once nothing more is wanted (the run should stop then).
using MakeFunction = std::function<void(size_t index, std::string* text, const json::FlushFunction& flush)>;

// Takes a text or a part of one; false when it wants no more.
using EmitFunction = std::function<bool(std::string_view text)>;

// Calls make for each index in [0, count) on `workers` threads and emit on
// this thread with the texts in order of index, until emit returns false.
// With one worker or one run, everything happens on this thread and no
// thread is started. An exception thrown by make stops the work and is
// rethrown here once every thread has ended.
void MakeInOrder(size_t count, size_t workers, const MakeFunction& make, const EmitFunction& emit);

}  // namespace zandrel::output
