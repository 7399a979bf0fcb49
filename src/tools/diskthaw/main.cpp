#include <cstdio>

#include "tools/diskthaw/diskthaw.h"

int main(int argc, char** argv) { return diskthaw_main(argc, argv, stdin, stdout, stderr); }
