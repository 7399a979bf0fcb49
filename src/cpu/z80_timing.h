// The bus cycles inside each instruction, as data: for every opcode a list
// of M-cycle steps, each the address the CPU puts on the bus and the
// T-states it holds it. The handlers still run whole instructions; a
// machine with memory contention (the CPU's `contend` table set) has the
// steps walked after each instruction to add the delays that the accesses
// met at their T-states. Nothing here runs while `contend` is null.
//
// A pattern's base steps always happen; its tail steps only when the
// instruction took its longer form (a condition met, a block instruction
// going on), which shows in the cycles it charged.
#pragma once
#include <cstdint>

#include "cpu/z80.h"

// Where a step's address comes from: the registers as they were before the
// instruction, its bytes, or WZ as it left it.
enum : uint8_t {
    MA_NONE = 0,  // no address the memory decodes (interrupt acknowledge)
    MA_PC0,       // PC + k: the instruction's own bytes
    MA_PC1,
    MA_PC2,
    MA_PC3,
    MA_IR,   // I * 256 + R: internal cycles
    MA_HL,
    MA_DE,
    MA_BC,
    MA_BCD,   // BC with B after its decrement (OTIR's rounds)
    MA_SP,    // SP, SP + 1 (pops, EX (SP),HL)
    MA_SP1,
    MA_SPM1,  // SP - 1, SP - 2 (pushes)
    MA_SPM2,
    MA_NN,   // the operand word nn and nn + 1
    MA_NN1,
    MA_WZ,    // (IX+d) and friends: the address WZ holds afterwards
    MA_VEC,   // mode 2 vector: I * 256 + 0xFF and the byte after
    MA_VEC1,
    MA_IO_AN,  // I/O cycles (4 T-states) at port A * 256 + n,
    MA_IO_BC,  // at BC,
    MA_IO_BCD, // at BC with B after its decrement
};

struct m_step {
    uint8_t addr;
    uint8_t t;
};

constexpr int M_PATTERN_STEPS = 16;
struct m_pattern {
    uint8_t base = 0;  // steps always run
    uint8_t tail = 0;  // steps of the longer form, after the base ones
    m_step step[M_PATTERN_STEPS] = {};
};

// The pattern of the instruction just run: inst[] holds its bytes, cycles
// the count it charged. Interrupt acceptance has its own patterns.
const m_pattern& z80_pattern(const z80_cpu* c, uint32_t cycles);
const m_pattern& z80_int_pattern(uint8_t im);

// Registers an instruction's steps take their addresses from, as they were
// before it ran.
struct m_regs {
    uint16_t pc, sp, bc, de, hl, ir;
    uint8_t a;
};

// The delay the steps of p meet when the first starts at frame T-state t
// (the CPU's `contend` table and page mask decide).
uint32_t z80_pattern_delay(const z80_cpu* c, const m_pattern& p, bool longer, const m_regs& r, uint32_t t);
