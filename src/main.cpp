// The program proper, which the `arkvale` launcher (src/launcher.cpp) starts
// with freed memory wiped.
#include "run.hpp"

int main() { return arkvale::run(); }
