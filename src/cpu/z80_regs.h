// The CPU towards the monitor and the logs: registers by name, the full
// status print, the one-line trace and the undefined-operation report.
// Output goes to the console (common/log.h).
#pragma once
#include <cstdint>

#include "cpu/z80.h"

// Names (one leading '%' skipped, lower case only): a b c d e h l bc de hl
// ix iy psw pc sp i r icnt iff iff2 im ipc. 0 when known; nothing is stored
// or changed for an unknown name.
int z80_get_reg(const z80_cpu* cpu, const char* name, uint32_t* value);
int z80_set_reg(z80_cpu* cpu, const char* name, uint32_t value);
// The same names resolved once: an index for z80_reg_value, -1 when
// unknown; z80_reg_value gives what z80_get_reg would for the name.
int z80_reg_find(const char* name);
uint32_t z80_reg_value(const z80_cpu* cpu, int index);

void z80_print_state(const z80_cpu* cpu);
void z80_print_trace(const z80_cpu* cpu);

// Logs "%04X: undefined operation [..]" with PC and the four bytes there at
// debug level; returns 0 so the CPU skips one byte.
int z80_log_undef(const z80_cpu* cpu);
