// The Spectrum's monitor commands: clocking, running, stepping with and
// without stepping over calls, port input and output, registers,
// disassembly, status print, message help, snapshots, and the breakpoint
// commands (delegated to the monitor's breakpoint module).
#pragma once
#include <cstddef>
#include <cstdint>

#include <vector>

#include "emulator/watch_cmds.h"
#include "monitor/breakpoint.h"
#include "monitor/monitor.h"
#include "monitor/scanner.h"

struct zx_machine;

// What the commands work on: the machine under the monitor, the
// breakpoints they keep (freed by bp_clear at shut-down) and what they add
// to the machine's watchpoints (one entry for each, at the same index).
struct zx_debug {
    zx_machine* machine = nullptr;
    breakpoint_set breakpoints;
    std::vector<zx_watch_opts> watch_opts;
};

// The monitor's machine command handler (ext is the zx_debug): 0 when the
// line was one of these commands, 1 when it was not.
int zx_docmd(void* ext, mon_scanner* s);

// Help entries of these commands.
extern const mon_cmd zx_cmds[];
extern const size_t zx_cmd_count;

// The monitor's memory access (ext is the machine): the bus, and for
// bank:address the byte in that RAM bank (on a 48K its fixed banks 5, 2
// and 0; 0xFF for a bank the machine does not have). set8rw also writes
// read-only blocks.
uint8_t mon_mem_get8(void* ext, uint32_t addr);
void mon_mem_set8(void* ext, uint32_t addr, uint8_t value);
void mon_mem_set8rw(void* ext, uint32_t addr, uint8_t value);

// Register and unassemble command bodies (the command word consumed).
void cmd_register(mon_scanner* s, zx_machine* m);
void cmd_unassemble(mon_scanner* s, zx_machine* m);

// The expression evaluator's register hooks (ext is the machine): 0 for a
// known name, 1 otherwise.
int get_reg(void* ext, const char* name, uint32_t* value);
int set_reg(void* ext, const char* name, uint32_t value);
// The same registers by handle, for compiled expressions.
int find_reg(void* ext, const char* name);
uint32_t read_reg(void* ext, int handle);

// Breakpoint check after an instruction: true when a breakpoint triggered
// or stop_request is set.
bool bp_check(zx_debug* d);

// Runs one instruction through the run loop: the same as clocking until the
// CPU's instruction count changes, ending early on a stop request.
void run_instruction(zx_machine* m);
