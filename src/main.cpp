// The entry point: runs one invocation and turns its outcome into the exit
// status. Everything else lives in the library.
#include "app/app.h"

int main(int argc, char** argv) { return zandrel::app::Main(argc, argv); }
