// The program proper, as the launcher (src/main.cpp) finds it once the process
// runs with freed memory wiped.
#include "run.hpp"

extern "C" __attribute__((visibility("default"))) int arkvale_run() { return arkvale::run(); }
