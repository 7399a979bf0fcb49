#include <cstdio>

#include "tools/unwave/unwave.h"

int main(int argc, char** argv) { return unwave_main(argc, argv, stdin, stdout, stderr); }
