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
#include <array>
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

// Address sources a pattern uses, for a quick test before the walk.
constexpr uint8_t M_USES_PC = 1, M_USES_IR = 2, M_USES_SP = 4, M_USES_OTHER = 8;
constexpr uint8_t m_uses(uint8_t addr) {
    return addr == MA_NONE                          ? 0
           : addr <= MA_PC3                         ? M_USES_PC
           : addr == MA_IR                          ? M_USES_IR
           : (addr >= MA_SP && addr <= MA_SPM2)     ? M_USES_SP
                                                    : M_USES_OTHER;
}

struct m_step {
    uint8_t addr;
    uint8_t t;
};

constexpr int M_PATTERN_STEPS = 16;
constexpr uint8_t M_NO_WRITE = 0xFF;
struct m_pattern {
    uint8_t base = 0;    // steps always run
    uint8_t tail = 0;    // steps of the longer form, after the base ones
    uint8_t base_t = 0;  // T-states of the base steps
    uint8_t tail_t = 0;  // and of the tail
    uint8_t uses = 0;    // M_USES_* bits: the registers its addresses come from
    uint8_t wr[2] = {M_NO_WRITE, M_NO_WRITE};  // its memory writes: step indexes
    m_step step[M_PATTERN_STEPS] = {};
};

// No pattern (nor interrupt acceptance) lasts longer than this.
constexpr uint32_t M_PATTERN_MAX_T = 23;

// The patterns by opcode: unprefixed, after CB, ED, DD or FD, and DD CB or
// FD CB.
using m_pattern_table = std::array<m_pattern, 256>;
extern const m_pattern_table z80_patterns_main, z80_patterns_cb, z80_patterns_ed, z80_patterns_dd,
    z80_patterns_ddcb;
// The pattern of the instruction just run (or running): inst[] holds its
// bytes. Interrupt acceptance has its own patterns.
inline const m_pattern& z80_pattern(const z80_cpu* c) {
    const uint8_t* b = c->inst;
    switch (b[0]) {
    case 0xCB: return z80_patterns_cb[b[1]];
    case 0xED: return z80_patterns_ed[b[1]];
    case 0xDD:
    case 0xFD: return b[1] == 0xCB ? z80_patterns_ddcb[b[3]] : z80_patterns_dd[b[1]];
    default: return z80_patterns_main[b[0]];
    }
}
const m_pattern& z80_int_pattern(uint8_t im);

// The T-states from the start of the running I/O instruction (inst[] and
// PC as at its start) to its I/O cycle, the contention it meets on the way
// included.
uint32_t z80_io_offset(const z80_cpu* c);

// The T-states from the start of the running instruction (or interrupt
// acceptance) to its memory write to `addr`, contention included; called
// from the write callback, with the registers as the handler left them.
uint32_t z80_write_offset(const z80_cpu* c, uint16_t addr);

// Registers an instruction's steps take their addresses from, as they were
// before it ran.
struct m_regs {
    uint8_t reg[8];  // as z80_cpu::reg
    uint16_t pc, sp;
    uint8_t i, r;
};

// The steps of z80_pattern_delay, walked one by one.
uint32_t z80_pattern_walk(const z80_cpu* c, const m_pattern& p, bool longer, const m_regs& r, uint32_t t);

namespace z80_timing_detail {
inline bool contended(const z80_cpu* c, uint16_t addr) { return (c->contend_pages >> (addr >> Z80_PAGE_SHIFT)) & 1; }

inline uint16_t pair(const m_regs& r, int k) { return uint16_t(r.reg[2 * k] << 8 | r.reg[2 * k + 1]); }

inline uint16_t step_addr(const z80_cpu* c, uint8_t src, const m_regs& r, uint16_t nn) {
    switch (src) {
    case MA_PC0: return r.pc;
    case MA_PC1: return uint16_t(r.pc + 1);
    case MA_PC2: return uint16_t(r.pc + 2);
    case MA_PC3: return uint16_t(r.pc + 3);
    case MA_IR: return uint16_t(r.i << 8 | r.r);
    case MA_HL: return pair(r, 2);
    case MA_DE: return pair(r, 1);
    case MA_BC: return pair(r, 0);
    case MA_BCD: return uint16_t(pair(r, 0) - 0x100);
    case MA_SP: return r.sp;
    case MA_SP1: return uint16_t(r.sp + 1);
    case MA_SPM1: return uint16_t(r.sp - 1);
    case MA_SPM2: return uint16_t(r.sp - 2);
    case MA_NN: return nn;
    case MA_NN1: return uint16_t(nn + 1);
    case MA_WZ: return c->WZ;
    case MA_VEC: return uint16_t(r.i << 8 | 0xFF);
    case MA_VEC1: return uint16_t((r.i << 8 | 0xFF) + 1);
    case MA_IO_AN: return uint16_t(r.reg[REG_A] << 8 | c->inst[1]);
    case MA_IO_BC: return pair(r, 0);
    case MA_IO_BCD: return uint16_t(pair(r, 0) - 0x100);
    default: return 0;
    }
}
}  // namespace z80_timing_detail

// The delay the steps of p meet when the first starts at frame T-state t
// (below contend_len; the CPU's `contend` table, padded past the frame's
// end, and its page mask decide).
// Whether the steps of p, in their longer form, can meet a delay at all
// when the first starts at frame T-state t; the walk is needed only then.
inline bool z80_pattern_may_delay(const z80_cpu* c, const m_pattern& p, uint16_t pc, uint16_t sp, uint8_t i,
                                  uint32_t t) {
    using namespace z80_timing_detail;
    if (c->contend_free && c->contend_free[t] >= p.base_t + p.tail_t) return false;
    return (p.uses & M_USES_OTHER) || contended(c, pc) || contended(c, uint16_t(pc + 3)) ||
           ((p.uses & M_USES_IR) && contended(c, uint16_t(i << 8))) ||
           ((p.uses & M_USES_SP) && (contended(c, uint16_t(sp - 2)) || contended(c, uint16_t(sp + 1))));
}
inline uint32_t z80_pattern_delay(const z80_cpu* c, const m_pattern& p, bool longer, const m_regs& r, uint32_t t) {
    using namespace z80_timing_detail;
    // Nor when every T-state the steps start at holds no delay.
    if (c->contend_free && c->contend_free[t] >= p.base_t + (longer ? p.tail_t : 0)) return 0;
    // Nothing to walk when the registers the steps use all point outside
    // the contended pages.
    if (!(p.uses & M_USES_OTHER) && !contended(c, r.pc) && !contended(c, uint16_t(r.pc + 3)) &&
        !((p.uses & M_USES_IR) && contended(c, uint16_t(r.i << 8))) &&
        !((p.uses & M_USES_SP) && (contended(c, uint16_t(r.sp - 2)) || contended(c, uint16_t(r.sp + 1)))))
        return 0;
    return z80_pattern_walk(c, p, longer, r, t);
}
