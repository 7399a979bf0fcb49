// Flag rules of both instruction sets as small functions: each takes the
// operands, sets F and returns the result. The 8080 rules keep bits 5, 3
// and 1 of F (the PSW shows them as 0, 0 and 1 whatever F holds).
#pragma once
#include <cstdint>

#include "cpu/z80.h"

constexpr uint8_t FLAG_S = 0x80;
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_5 = 0x20;
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_3 = 0x08;
constexpr uint8_t FLAG_P = 0x04;
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAG_53 = FLAG_5 | FLAG_3;
constexpr uint8_t KEEP_8080 = FLAG_5 | FLAG_3 | FLAG_N;

// Entry k is 1 when k has an odd number of 1 bits.
struct parity_table_t {
    uint8_t odd[256];
    constexpr parity_table_t() : odd() {
        for (int k = 0; k < 256; k++) {
            int bits = 0;
            for (int v = k; v; v >>= 1)
                bits += v & 1;
            odd[k] = uint8_t(bits & 1);
        }
    }
};
inline constexpr parity_table_t parity_table{};

constexpr uint8_t flags_sz(uint8_t v) { return uint8_t((v & FLAG_S) | (v ? 0 : FLAG_Z)); }
constexpr uint8_t flags_p(uint8_t v) { return parity_table.odd[v] ? 0 : FLAG_P; }
constexpr uint8_t flags_szp(uint8_t v) { return uint8_t(flags_sz(v) | flags_p(v)); }

// ---- Z80 rules ----

// Marks the running instruction as one that changed the flags.
inline void flags_changed(z80_cpu* c) { c->flags_insn = c->insn_count; }
// Bits 5 and 3 are those of the result unless a rule says otherwise.

constexpr uint8_t flags_sz53(uint8_t v) { return uint8_t(flags_sz(v) | (v & FLAG_53)); }
constexpr uint8_t flags_sz53p(uint8_t v) { return uint8_t(flags_sz53(v) | flags_p(v)); }

// ADD A,x / ADC A,x
inline uint8_t add8(uint8_t& f, uint8_t a, uint8_t x, unsigned carry) {
    unsigned res = unsigned(a) + x + carry;
    f = uint8_t(flags_sz53(uint8_t(res)) | ((a ^ x ^ res) & FLAG_H) |
                ((((a ^ res) & (x ^ res)) >> 5) & FLAG_P) | ((res >> 8) & FLAG_C));
    return uint8_t(res);
}
// SUB x / SBC A,x / CP x
inline uint8_t sub8(uint8_t& f, uint8_t a, uint8_t x, unsigned carry) {
    unsigned res = unsigned(a) - x - carry;
    f = uint8_t(flags_sz53(uint8_t(res)) | ((a ^ x ^ res) & FLAG_H) |
                ((((res ^ a) & (a ^ x)) >> 5) & FLAG_P) | FLAG_N | ((res >> 8) & FLAG_C));
    return uint8_t(res);
}
inline uint8_t and8(uint8_t& f, uint8_t a, uint8_t x) {
    uint8_t r = a & x;
    f = uint8_t(flags_sz53p(r) | FLAG_H);
    return r;
}
inline uint8_t xor8(uint8_t& f, uint8_t a, uint8_t x) {
    uint8_t r = a ^ x;
    f = flags_sz53p(r);
    return r;
}
inline uint8_t or8(uint8_t& f, uint8_t a, uint8_t x) {
    uint8_t r = a | x;
    f = flags_sz53p(r);
    return r;
}
// The eight accumulator operations by their opcode field (bits 5-3). CP
// takes bits 5 and 3 from the operand.
template <int OP>
inline void alu8(z80_cpu* c, uint8_t x) {
    uint8_t& a = c->reg[REG_A];
    if constexpr (OP == 0) a = add8(c->F, a, x, 0);
    else if constexpr (OP == 1) a = add8(c->F, a, x, c->F & FLAG_C);
    else if constexpr (OP == 2) a = sub8(c->F, a, x, 0);
    else if constexpr (OP == 3) a = sub8(c->F, a, x, c->F & FLAG_C);
    else if constexpr (OP == 4) a = and8(c->F, a, x);
    else if constexpr (OP == 5) a = xor8(c->F, a, x);
    else if constexpr (OP == 6) a = or8(c->F, a, x);
    else {
        sub8(c->F, a, x, 0);
        c->F = uint8_t((c->F & ~FLAG_53) | (x & FLAG_53));
    }
    flags_changed(c);
}
inline uint8_t inc8(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v + 1);
    f = uint8_t((f & FLAG_C) | flags_sz53(r) | ((v ^ r) & FLAG_H) | (v == 0x7F ? FLAG_P : 0));
    return r;
}
inline uint8_t dec8(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    f = uint8_t((f & FLAG_C) | flags_sz53(r) | ((v ^ r) & FLAG_H) | (v == 0x80 ? FLAG_P : 0) | FLAG_N);
    return r;
}
// ADD HL,rr / ADD IX,rr: S, Z, P/V kept; bits 5 and 3 from the high byte.
inline uint16_t add16(uint8_t& f, uint16_t a, uint16_t x) {
    unsigned res = unsigned(a) + x;
    f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_P)) | (((a ^ x ^ res) >> 8) & FLAG_H) | ((res >> 8) & FLAG_53) |
                ((res >> 16) & FLAG_C));
    return uint16_t(res);
}
inline uint16_t adc16(uint8_t& f, uint16_t a, uint16_t x) {
    unsigned res = unsigned(a) + x + (f & FLAG_C);
    f = uint8_t(((res >> 8) & (FLAG_S | FLAG_53)) | ((res & 0xFFFF) ? 0 : FLAG_Z) |
                (((a ^ x ^ res) >> 8) & FLAG_H) | ((((a ^ res) & (x ^ res)) >> 13) & FLAG_P) |
                ((res >> 16) & FLAG_C));
    return uint16_t(res);
}
inline uint16_t sbc16(uint8_t& f, uint16_t a, uint16_t x) {
    unsigned res = unsigned(a) - x - (f & FLAG_C);
    f = uint8_t(((res >> 8) & (FLAG_S | FLAG_53)) | ((res & 0xFFFF) ? 0 : FLAG_Z) |
                (((a ^ x ^ res) >> 8) & FLAG_H) | ((((a ^ x) & (a ^ res)) >> 13) & FLAG_P) | FLAG_N |
                ((res >> 16) & FLAG_C));
    return uint16_t(res);
}
// RLCA RRCA RLA RRA by opcode field (0-3): C the bit shifted out, the flags
// in keep kept, the rest (H, N; on the Z80 bits 5 and 3 from the result)
// cleared.
template <int OP>
inline uint8_t rot_a(uint8_t& f, uint8_t a, uint8_t keep, uint8_t from_result) {
    uint8_t out, r;
    if constexpr (OP == 0) { out = a >> 7; r = uint8_t((a << 1) | out); }
    else if constexpr (OP == 1) { out = a & 1; r = uint8_t((a >> 1) | (out << 7)); }
    else if constexpr (OP == 2) { out = a >> 7; r = uint8_t((a << 1) | (f & FLAG_C)); }
    else { out = a & 1; r = uint8_t((a >> 1) | ((f & FLAG_C) << 7)); }
    f = uint8_t((f & keep) | (r & from_result) | out);
    return r;
}
inline uint8_t daa8(uint8_t& f, uint8_t a) {
    uint8_t d = 0;
    if ((f & FLAG_H) || (a & 0x0F) > 9)
        d |= 0x06;
    if ((f & FLAG_C) || a > 0x99)
        d |= 0x60;
    uint8_t r = (f & FLAG_N) ? uint8_t(a - d) : uint8_t(a + d);
    f = uint8_t((f & (FLAG_N | FLAG_C)) | ((a ^ r) & FLAG_H) | (a > 0x99 ? FLAG_C : 0) | flags_sz53p(r));
    return r;
}
// The CB rotates and shifts by field y (0 RLC .. 7 SRL); S, Z, P from the
// result, C the bit shifted out, H = N = 0.
inline uint8_t shift8(uint8_t& f, int y, uint8_t v) {
    uint8_t out, r;
    switch (y) {
    case 0: out = v >> 7; r = uint8_t((v << 1) | out); break;                 // RLC
    case 1: out = v & 1; r = uint8_t((v >> 1) | (out << 7)); break;           // RRC
    case 2: out = v >> 7; r = uint8_t((v << 1) | (f & FLAG_C)); break;        // RL
    case 3: out = v & 1; r = uint8_t((v >> 1) | ((f & FLAG_C) << 7)); break;  // RR
    case 4: out = v >> 7; r = uint8_t(v << 1); break;                         // SLA
    case 5: out = v & 1; r = uint8_t((v >> 1) | (v & 0x80)); break;           // SRA
    case 6: out = v >> 7; r = uint8_t((v << 1) | 1); break;                   // SLL
    default: out = v & 1; r = uint8_t(v >> 1); break;                         // SRL
    }
    f = uint8_t(flags_sz53p(r) | out);
    return r;
}
// BIT y: H set, Z and P/V when the bit is 0, S for bit 7 set, C kept; bits
// 5 and 3 from x53 (the register tested, the high byte of the address for
// (IX+d), that of WZ for (HL)).
inline void bit8(uint8_t& f, int y, uint8_t v, uint8_t x53) {
    uint8_t b = uint8_t(v & (1 << y));
    f = uint8_t((f & FLAG_C) | FLAG_H | (x53 & FLAG_53) | (b ? 0 : FLAG_Z | FLAG_P) | (b & FLAG_S));
}
// IN r,(C), RRD, RLD: S, Z, P/V, bits 5 and 3 from the value, H = N = 0, C
// kept.
inline void flags_in(uint8_t& f, uint8_t v) { f = uint8_t((f & FLAG_C) | flags_sz53p(v)); }

// ---- 8080 rules (bits 5, 3, 1 kept) ----

inline uint8_t i80_add8(uint8_t& f, uint8_t a, uint8_t x, unsigned carry) {
    unsigned res = unsigned(a) + x + carry;
    f = uint8_t((f & KEEP_8080) | flags_szp(uint8_t(res)) | ((a ^ x ^ res) & FLAG_H) | ((res >> 8) & FLAG_C));
    return uint8_t(res);
}
// SUB SBB CMP: the 8080 adds the complement, so AC is the carry out of bit
// 3 of that sum (set when there is no borrow).
inline uint8_t i80_sub8(uint8_t& f, uint8_t a, uint8_t x, unsigned carry) {
    unsigned res = unsigned(a) - x - carry;
    f = uint8_t((f & KEEP_8080) | flags_szp(uint8_t(res)) | (~(a ^ x ^ res) & FLAG_H) | ((res >> 8) & FLAG_C));
    return uint8_t(res);
}
inline uint8_t i80_logic(uint8_t& f, uint8_t r, uint8_t ac) {
    f = uint8_t((f & KEEP_8080) | flags_szp(r) | ac);
    return r;
}
template <int OP>
inline void i80_alu8(z80_cpu* c, uint8_t x) {
    uint8_t& a = c->reg[REG_A];
    if constexpr (OP == 0) a = i80_add8(c->F, a, x, 0);
    else if constexpr (OP == 1) a = i80_add8(c->F, a, x, c->F & FLAG_C);
    else if constexpr (OP == 2) a = i80_sub8(c->F, a, x, 0);
    else if constexpr (OP == 3) a = i80_sub8(c->F, a, x, c->F & FLAG_C);
    else if constexpr (OP == 4) a = i80_logic(c->F, a & x, uint8_t(((a | x) << 1) & FLAG_H));  // ANA: AC from bit 3
    else if constexpr (OP == 5) a = i80_logic(c->F, a ^ x, 0);       // XRA
    else if constexpr (OP == 6) a = i80_logic(c->F, a | x, 0);       // ORA
    else i80_sub8(c->F, a, x, 0);                                    // CMP
}
// INR / DCR: AC the carry out of bit 3 (DCR adds 0xFF: set unless the low
// nibble was 0), C kept.
inline uint8_t i80_step8(uint8_t& f, uint8_t v, int step) {
    uint8_t r = uint8_t(v + step);
    uint8_t ac = step > 0 ? ((r & 0x0F) == 0 ? FLAG_H : 0) : ((v & 0x0F) != 0 ? FLAG_H : 0);
    f = uint8_t((f & (KEEP_8080 | FLAG_C)) | flags_szp(r) | ac);
    return r;
}
inline uint8_t i80_daa(uint8_t& f, uint8_t a) {
    uint8_t d = 0;
    if ((f & FLAG_H) || (a & 0x0F) > 9)
        d |= 0x06;
    if ((f & FLAG_C) || a > 0x99)
        d |= 0x60;
    uint8_t r = uint8_t(a + d);
    f = uint8_t((f & (KEEP_8080 | FLAG_C)) | ((a ^ r) & FLAG_H) | (a > 0x99 ? FLAG_C : 0) | flags_szp(r));
    return r;
}
// The PSW as POP PSW loads it and PUSH PSW stores it.
constexpr uint8_t i80_psw(uint8_t f) { return uint8_t((f & 0xD5) | 0x02); }
