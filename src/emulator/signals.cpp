#include "emulator/signals.h"

zx_machine* sig_machine = nullptr;
