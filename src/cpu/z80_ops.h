// Helpers shared by the opcode handlers: operand fetch, register pairs,
// stack, conditions, the R increment and the handler tables of each group.
#pragma once
#include <array>
#include <cstdint>
#include <utility>

#include "cpu/z80.h"
#include "cpu/z80_alu.h"
#include "cpu/z80_cycles.h"

// Byte k of the current instruction, stored in inst[k] as it is read.
inline uint8_t fetch_arg(z80_cpu* c, int k) {
    uint8_t v = z80_read8(c, uint16_t(c->PC + k));
    c->inst[k] = v;
    return v;
}
// The little-endian word at PC+k and PC+k+1.
inline uint16_t fetch_word(z80_cpu* c, int k) {
    uint8_t lo = fetch_arg(c, k);
    uint8_t hi = fetch_arg(c, k + 1);
    return uint16_t(lo | (hi << 8));
}
inline uint16_t read16(z80_cpu* c, uint16_t addr) {
    uint8_t lo = z80_read8(c, addr);
    return uint16_t(lo | (z80_read8(c, uint16_t(addr + 1)) << 8));
}
inline void write16(z80_cpu* c, uint16_t addr, uint16_t v) {
    z80_write8(c, addr, uint8_t(v));
    z80_write8(c, uint16_t(addr + 1), uint8_t(v >> 8));
}

// Pair codes 0 BC, 1 DE, 2 HL; 3 is SP for the caller to handle.
inline uint16_t get_pair(const z80_cpu* c, int p) { return uint16_t((c->reg[2 * p] << 8) | c->reg[2 * p + 1]); }
inline void set_pair(z80_cpu* c, int p, uint16_t v) {
    c->reg[2 * p] = uint8_t(v >> 8);
    c->reg[2 * p + 1] = uint8_t(v);
}
// rr field with 3 meaning SP.
inline uint16_t get_rr(const z80_cpu* c, int p) { return p == 3 ? c->SP : get_pair(c, p); }
inline void set_rr(z80_cpu* c, int p, uint16_t v) {
    if (p == 3)
        c->SP = v;
    else
        set_pair(c, p, v);
}
inline uint16_t get_hl(const z80_cpu* c) { return get_pair(c, 2); }

// PUSH rr: the high byte first at SP+1, then the low byte at SP.
inline void push_hi_first(z80_cpu* c, uint8_t hi, uint8_t lo) {
    c->SP = uint16_t(c->SP - 2);
    z80_write8(c, uint16_t(c->SP + 1), hi);
    z80_write8(c, c->SP, lo);
}
// CALL, RST, interrupts, PUSH IX: the low byte first at SP.
inline void push_lo_first(z80_cpu* c, uint16_t v) {
    c->SP = uint16_t(c->SP - 2);
    write16(c, c->SP, v);
}
inline uint16_t pop16(z80_cpu* c) {
    uint16_t v = read16(c, c->SP);
    c->SP = uint16_t(c->SP + 2);
    return v;
}

inline void r_increment(z80_cpu* c) { c->R = uint8_t((c->R & 0x80) | ((c->R + 1) & 0x7F)); }

// Condition field: 0 NZ, 1 Z, 2 NC, 3 C, 4 PO, 5 PE, 6 P, 7 M.
inline bool cond(const z80_cpu* c, int cc) {
    static constexpr uint8_t mask[4] = {FLAG_Z, FLAG_C, FLAG_P, FLAG_S};
    bool set = c->F & mask[cc >> 1];
    return (cc & 1) ? set : !set;
}


// Before a port callback: where the I/O cycle lies in the instruction,
// plain the count without contention.
uint32_t z80_io_offset(const z80_cpu* c);
inline void io_cycle(z80_cpu* c, uint32_t plain) { c->io_t = c->contend ? z80_io_offset(c) : plain; }

inline void done(z80_cpu* c, int len, uint16_t cycles) {
    c->PC = uint16_t(c->PC + len);
    c->delay += cycles;
}
// Register code r, 6 meaning the byte at (HL).
inline uint8_t get_r(z80_cpu* c, int r) { return r == 6 ? z80_read8(c, get_hl(c)) : c->reg[r]; }
inline void set_r(z80_cpu* c, int r, uint8_t v) {
    if (r == 6)
        z80_write8(c, get_hl(c), v);
    else
        c->reg[r] = v;
}

// Handlers whose behaviour is the same in both modes and whose count is
// not: one body, counted from the mode's grid.
template <bool Z80> constexpr uint16_t unprefixed_cycles(int op) {
    return Z80 ? z80_cycles::z80[op] : z80_cycles::i8080[op];
}
// MOV d,s / LD r,r'
template <int OP, bool Z80> void op_mov(z80_cpu* c) {
    set_r(c, (OP >> 3) & 7, get_r(c, OP & 7));
    done(c, 1, unprefixed_cycles<Z80>(OP));
}
// INX, DCX / INC rr, DEC rr
template <int OP, bool Z80> void op_inx(z80_cpu* c) {
    constexpr int p = (OP >> 4) & 3;
    set_rr(c, p, uint16_t(get_rr(c, p) + ((OP & 8) ? -1 : 1)));
    done(c, 1, unprefixed_cycles<Z80>(OP));
}

using handler_table = std::array<z80_handler, 256>;

// A table of 256 handlers from a template H<OP>() that names the handler of
// each opcode (null for none).
template <template <int> class H, size_t... I>
constexpr handler_table make_handler_table(std::index_sequence<I...>) {
    return handler_table{H<int(I)>::get()...};
}
template <template <int> class H>
constexpr handler_table make_handler_table() {
    return make_handler_table<H>(std::make_index_sequence<256>{});
}

// Calls table[op](c), the handler of `op`. Natively that is one indirect
// call. In WebAssembly every call costs more, and an indirect one whose
// target the processor mispredicts several times as much, so there each
// opcode has a call site of its own behind a switch: each site always calls
// the same handler, which is predicted; from a constexpr table the entry is
// a direct call. Where `standard` (a constexpr table) is given, an entry of
// `table` that still holds the standard handler calls it directly, which
// lets the compiler inline it; any other entry is called as it is.
#if defined(__EMSCRIPTEN__)
#define ZX_CALL_1(k)                                    \
    case k:                                             \
        if (standard && table[k] == (*standard)[k]) {   \
            (*standard)[k](c);                          \
        } else {                                        \
            [[clang::nomerge]] table[k](c);             \
        }                                               \
        return;
#define ZX_CALL_4(k) ZX_CALL_1(k) ZX_CALL_1(k + 1) ZX_CALL_1(k + 2) ZX_CALL_1(k + 3)
#define ZX_CALL_16(k) ZX_CALL_4(k) ZX_CALL_4(k + 4) ZX_CALL_4(k + 8) ZX_CALL_4(k + 12)
#define ZX_CALL_64(k) ZX_CALL_16(k) ZX_CALL_16(k + 16) ZX_CALL_16(k + 32) ZX_CALL_16(k + 48)
template <class Table>
[[gnu::always_inline]] inline void call_handler(const Table& table, uint8_t op, z80_cpu* c,
                                                const handler_table* standard = nullptr) {
    switch (op) { ZX_CALL_64(0) ZX_CALL_64(64) ZX_CALL_64(128) ZX_CALL_64(192) }
}
#undef ZX_CALL_64
#undef ZX_CALL_16
#undef ZX_CALL_4
#undef ZX_CALL_1
#else
template <class Table>
[[gnu::always_inline]] inline void call_handler(const Table& table, uint8_t op, z80_cpu* c,
                                                const handler_table* = nullptr) {
    table[op](c);
}
#endif

// The undefined handler: the hook decides, else the first byte is skipped
// in 4 cycles.
void op_undefined(z80_cpu* c);
// The prefix handlers.
void op_prefix_cb(z80_cpu* c);
void op_prefix_ed(z80_cpu* c);
void op_prefix_dd(z80_cpu* c);
void op_prefix_fd(z80_cpu* c);
