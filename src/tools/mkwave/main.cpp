#include <cstdio>

#include "tools/mkwave/mkwave.h"

int main(int argc, char** argv) { return mkwave_main(argc, argv, stdin, stdout, stderr); }
