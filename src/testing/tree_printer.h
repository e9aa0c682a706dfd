// The printer as it was before it streamed, kept for tests only: it decodes
// the whole body into a tree with json::Parse and prints from the tree, all
// at once. Tests feed it and output::Print the same bodies and compare every
// byte of both streams.
#pragma once

#include <string_view>

#include "output/printer.h"
#include "platform/streams.h"

namespace zandrel::testing {

void PrintFromTree(std::string_view body, output::Mode mode, IOStreams& io);

}  // namespace zandrel::testing
