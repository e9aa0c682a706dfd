// A hint for the large blocks that are filled front to back once (a received
// body, the chunks of a parsed tree): with 4 KB pages their page faults cost
// more than filling them, so on Linux the whole 2 MB pages inside such a
// block are advised for huge pages. Only a hint: elsewhere, and for small
// blocks, it does nothing, and nothing depends on it being followed.
#pragma once

#include <cstddef>

namespace zandrel {

void AdviseHugePages(void* data, size_t size);

}  // namespace zandrel
