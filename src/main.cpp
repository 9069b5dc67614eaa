#include "run.hpp"

int main() { return arkvale::run(); }
