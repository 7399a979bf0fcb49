#include "tools/rlg/rlg.h"

int main(int argc, char** argv) { return rlg_main(argc, argv); }
