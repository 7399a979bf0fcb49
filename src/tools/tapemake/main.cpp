#include <cstdio>

#include "tools/tapemake/tapemake.h"

int main(int argc, char** argv) { return tapemake_main(argc, argv, stdout, stderr); }
