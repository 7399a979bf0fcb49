// The machine's undefined-operation hook: reports the machine's CPU.
#include "cpu/z80_regs.h"
#include "spectrum/machine.h"

int z80_report_undef(void* machine, uint8_t) {
    auto* m = static_cast<zx_machine*>(machine);
    return m && m->cpu ? z80_log_undef(m->cpu.get()) : 0;
}
