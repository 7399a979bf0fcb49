// The base table's handlers: the 8080 instruction set. Z80 mode keeps the
// handlers the overlay does not replace (loads and stores, jumps, calls,
// returns, PUSH and POP of BC, DE, HL, RST, I/O, exchanges, DI, EI), so they
// serve both modes. base_of<Z80>::entry<OP>::get() names the handler of
// each opcode (null for none). Only z80.cpp, which builds the tables and
// may call the handlers directly, includes this.
#pragma once
#include "cpu/z80_cycles.h"
#include "cpu/z80_ops.h"

namespace {
namespace i8080_ops {
using z80_cycles::i8080;


void op_nop(z80_cpu* c) { done(c, 1, 4); }

// LXI rp,nn / LD rr,nn
template <int OP> void op_lxi(z80_cpu* c) {
    set_rr(c, (OP >> 4) & 3, fetch_word(c, 1));
    done(c, 3, i8080[OP]);
}
// The latch after a store of A to addr: A high, the low byte of addr+1 low.
inline uint16_t wz_store_a(const z80_cpu* c, uint16_t addr) {
    return uint16_t((c->reg[REG_A] << 8) | ((addr + 1) & 0xFF));
}
// STAX / LD (BC),A and LD (DE),A
template <int OP> void op_stax(z80_cpu* c) {
    uint16_t a = get_pair(c, (OP >> 4) & 1);
    z80_write8(c, a, c->reg[REG_A]);
    c->WZ = wz_store_a(c, a);
    done(c, 1, i8080[OP]);
}
// LDAX / LD A,(BC) and LD A,(DE)
template <int OP> void op_ldax(z80_cpu* c) {
    uint16_t a = get_pair(c, (OP >> 4) & 1);
    c->reg[REG_A] = z80_read8(c, a);
    c->WZ = uint16_t(a + 1);
    done(c, 1, i8080[OP]);
}
// SHLD / LD (nn),HL
void op_shld(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    z80_write8(c, nn, c->reg[REG_L]);
    z80_write8(c, uint16_t(nn + 1), c->reg[REG_H]);
    c->WZ = uint16_t(nn + 1);
    done(c, 3, i8080[0x22]);
}
// LHLD / LD HL,(nn)
void op_lhld(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    c->reg[REG_L] = z80_read8(c, nn);
    c->reg[REG_H] = z80_read8(c, uint16_t(nn + 1));
    c->WZ = uint16_t(nn + 1);
    done(c, 3, i8080[0x2A]);
}
// STA / LD (nn),A
void op_sta(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    z80_write8(c, nn, c->reg[REG_A]);
    c->WZ = wz_store_a(c, nn);
    done(c, 3, i8080[0x32]);
}
// LDA / LD A,(nn)
void op_lda(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    c->reg[REG_A] = z80_read8(c, nn);
    c->WZ = uint16_t(nn + 1);
    done(c, 3, i8080[0x3A]);
}
// INR / DCR, also on M
template <int OP> void op_inr(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    set_r(c, r, i80_step8(c->F, get_r(c, r), (OP & 1) ? -1 : 1));
    done(c, 1, i8080[OP]);
}
// MVI r,n / LD r,n (and LD (HL),n)
template <int OP> void op_mvi(z80_cpu* c) {
    set_r(c, (OP >> 3) & 7, fetch_arg(c, 1));
    done(c, 2, i8080[OP]);
}
// RLC RRC RAL RAR: only C changes.
template <int OP> void op_rot(z80_cpu* c) {
    c->reg[REG_A] = rot_a<(OP >> 3) & 3>(c->F, c->reg[REG_A], uint8_t(~FLAG_C), 0);
    done(c, 1, 4);
}
// DAD rp: only C changes.
template <int OP> void op_dad(z80_cpu* c) {
    unsigned res = unsigned(get_hl(c)) + get_rr(c, (OP >> 4) & 3);
    set_pair(c, 2, uint16_t(res));
    c->F = uint8_t((c->F & ~FLAG_C) | (res >> 16));
    done(c, 1, i8080[OP]);
}
void op_i80_daa(z80_cpu* c) {
    c->reg[REG_A] = i80_daa(c->F, c->reg[REG_A]);
    done(c, 1, 4);
}
void op_cma(z80_cpu* c) {
    c->reg[REG_A] = uint8_t(~c->reg[REG_A]);
    done(c, 1, 4);
}
void op_stc(z80_cpu* c) {
    c->F |= FLAG_C;
    done(c, 1, 4);
}
void op_cmc(z80_cpu* c) {
    c->F ^= FLAG_C;
    done(c, 1, 4);
}
// HLT / HALT: PC moves past the opcode; the CPU then idles (the Z80
// fetching no-ops of 4 cycles) until an interrupt is accepted.
template <bool Z80> void op_halt(z80_cpu* c) {
    c->halted = 1;
    done(c, 1, Z80 ? 4 : 7);
}
// ADD ADC SUB SBB ANA XRA ORA CMP r
template <int OP> void op_i80_alu(z80_cpu* c) {
    i80_alu8<(OP >> 3) & 7>(c, get_r(c, OP & 7));
    done(c, 1, i8080[OP]);
}
// ADI ACI SUI SBI ANI XRI ORI CPI
template <int OP> void op_i80_alui(z80_cpu* c) {
    i80_alu8<(OP >> 3) & 7>(c, fetch_arg(c, 1));
    done(c, 2, 7);
}
// Rcc / RET cc
template <int OP> void op_ret_cc(z80_cpu* c) {
    if (cond(c, (OP >> 3) & 7)) {
        c->PC = c->WZ = pop16(c);
        c->delay += cyc_taken(i8080[OP]);
    } else {
        done(c, 1, cyc_not(i8080[OP]));
    }
}
void op_ret(z80_cpu* c) {
    c->PC = c->WZ = pop16(c);
    c->delay += 10;
}
// POP BC/DE/HL
template <int OP> void op_pop(z80_cpu* c) {
    set_pair(c, (OP >> 4) & 3, pop16(c));
    done(c, 1, 10);
}
// POP PSW: bits 5 and 3 cleared, bit 1 set.
void op_pop_psw(z80_cpu* c) {
    c->F = i80_psw(z80_read8(c, c->SP));
    c->reg[REG_A] = z80_read8(c, uint16_t(c->SP + 1));
    c->SP = uint16_t(c->SP + 2);
    done(c, 1, 10);
}
// PUSH BC/DE/HL
template <int OP> void op_push(z80_cpu* c) {
    constexpr int p = (OP >> 4) & 3;
    push_hi_first(c, c->reg[2 * p], c->reg[2 * p + 1]);
    done(c, 1, 11);
}
void op_push_psw(z80_cpu* c) {
    push_hi_first(c, c->reg[REG_A], i80_psw(c->F));
    done(c, 1, 11);
}
// Jcc / JP cc,nn: 10 cycles either way.
template <int OP> void op_jp_cc(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    c->WZ = nn;
    c->PC = cond(c, (OP >> 3) & 7) ? nn : uint16_t(c->PC + 3);
    c->delay += 10;
}
void op_jmp(z80_cpu* c) {
    c->PC = c->WZ = fetch_word(c, 1);
    c->delay += 10;
}
inline void do_call(z80_cpu* c, uint16_t nn) {
    push_lo_first(c, uint16_t(c->PC + 3));
    c->PC = nn;
}
// Ccc / CALL cc,nn: the Z80 skips in 10 cycles, the 8080 in 11.
template <int OP, bool Z80> void op_call_cc(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 1);
    c->WZ = nn;
    if (cond(c, (OP >> 3) & 7)) {
        do_call(c, nn);
        c->delay += 17;
    } else {
        done(c, 3, Z80 ? 10 : 11);
    }
}
void op_call(z80_cpu* c) {
    c->WZ = fetch_word(c, 1);
    do_call(c, c->WZ);
    c->delay += 17;
}
// RST n: the hook may take the instruction over after PC has moved past it.
template <int OP> void op_rst(z80_cpu* c) {
    c->delay += 11;
    c->PC = uint16_t(c->PC + 1);
    if (c->hook_rst && c->hook_rst(c->hook_ext, uint8_t(OP)))
        return;
    push_lo_first(c, c->PC);
    c->PC = c->WZ = OP & 0x38;
}
// OUT (n),A: the port's high byte is A on the Z80 (11 cycles), 0 in 8080
// mode (10 cycles).
template <bool Z80> void op_out(z80_cpu* c) {
    uint8_t n = fetch_arg(c, 1);
    uint8_t hi = Z80 ? c->reg[REG_A] : 0;
    io_cycle(c, 7);
    z80_out8(c, uint16_t((hi << 8) | n), c->reg[REG_A]);
    c->WZ = uint16_t((c->reg[REG_A] << 8) | uint8_t(n + 1));
    done(c, 2, Z80 ? 11 : 10);
}
// IN A,(n): the port's high byte is A; no flags.
template <bool Z80> void op_in(z80_cpu* c) {
    uint8_t n = fetch_arg(c, 1);
    uint16_t port = uint16_t((c->reg[REG_A] << 8) | n);
    io_cycle(c, 7);
    c->reg[REG_A] = z80_in8(c, port);
    c->WZ = uint16_t(port + 1);
    done(c, 2, Z80 ? 11 : 10);
}
// XTHL / EX (SP),HL: L with (SP), then H with (SP+1).
template <bool Z80> void op_xthl(z80_cpu* c) {
    uint8_t v = z80_read8(c, c->SP);
    z80_write8(c, c->SP, c->reg[REG_L]);
    c->reg[REG_L] = v;
    v = z80_read8(c, uint16_t(c->SP + 1));
    z80_write8(c, uint16_t(c->SP + 1), c->reg[REG_H]);
    c->reg[REG_H] = v;
    c->WZ = get_hl(c);
    done(c, 1, Z80 ? 19 : 18);
}
// PCHL / JP (HL)
template <bool Z80> void op_pchl(z80_cpu* c) {
    c->PC = get_hl(c);
    c->delay += Z80 ? 4 : 5;
}
// XCHG / EX DE,HL
void op_xchg(z80_cpu* c) {
    std::swap(c->reg[REG_D], c->reg[REG_H]);
    std::swap(c->reg[REG_E], c->reg[REG_L]);
    done(c, 1, 4);
}
// SPHL / LD SP,HL
template <bool Z80> void op_sphl(z80_cpu* c) {
    c->SP = get_hl(c);
    done(c, 1, Z80 ? 6 : 5);
}
void op_di(z80_cpu* c) {
    c->iff1 = c->iff2 = 0;
    done(c, 1, 4);
}
void op_ei(z80_cpu* c) {
    c->iff1 = c->iff2 = 1;
    done(c, 1, 4);
}

// The base table for each mode: the same handlers, the Z80's counts where
// they differ.
template <bool Z80> struct base_of {
template <int OP> struct entry {
    static constexpr auto get() {
        constexpr int lo = OP & 0x0F;
        if constexpr (OP == 0x00) return op_nop;
        else if constexpr (OP < 0x40) {
            if constexpr (lo == 0x01) return op_lxi<OP>;
            else if constexpr (OP == 0x02 || OP == 0x12) return op_stax<OP>;
            else if constexpr (OP == 0x0A || OP == 0x1A) return op_ldax<OP>;
            else if constexpr (OP == 0x22) return op_shld;
            else if constexpr (OP == 0x2A) return op_lhld;
            else if constexpr (OP == 0x32) return op_sta;
            else if constexpr (OP == 0x3A) return op_lda;
            else if constexpr (lo == 0x03 || lo == 0x0B) return op_inx<OP, false>;
            else if constexpr ((OP & 7) == 4 || (OP & 7) == 5) return op_inr<OP>;
            else if constexpr ((OP & 7) == 6) return op_mvi<OP>;
            else if constexpr ((OP & 0xE7) == 0x07) return op_rot<OP>;
            else if constexpr (lo == 0x09) return op_dad<OP>;
            else if constexpr (OP == 0x27) return op_i80_daa;
            else if constexpr (OP == 0x2F) return op_cma;
            else if constexpr (OP == 0x37) return op_stc;
            else if constexpr (OP == 0x3F) return op_cmc;
            else return nullptr;  // 08 10 18 20 28 30 38
        } else if constexpr (OP == 0x76) return op_halt<Z80>;
        else if constexpr (OP < 0x80) return op_mov<OP, false>;
        else if constexpr (OP < 0xC0) return op_i80_alu<OP>;
        else if constexpr ((OP & 7) == 0) return op_ret_cc<OP>;
        else if constexpr ((OP & 7) == 2) return op_jp_cc<OP>;
        else if constexpr ((OP & 7) == 4) return op_call_cc<OP, Z80>;
        else if constexpr ((OP & 7) == 6) return op_i80_alui<OP>;
        else if constexpr ((OP & 7) == 7) return op_rst<OP>;
        else if constexpr (OP == 0xF1) return op_pop_psw;
        else if constexpr (OP == 0xF5) return op_push_psw;
        else if constexpr (lo == 0x01) return op_pop<OP>;
        else if constexpr (lo == 0x05) return op_push<OP>;
        else if constexpr (OP == 0xC3) return op_jmp;
        else if constexpr (OP == 0xC9) return op_ret;
        else if constexpr (OP == 0xCD) return op_call;
        else if constexpr (OP == 0xD3) return op_out<Z80>;
        else if constexpr (OP == 0xDB) return op_in<Z80>;
        else if constexpr (OP == 0xE3) return op_xthl<Z80>;
        else if constexpr (OP == 0xE9) return op_pchl<Z80>;
        else if constexpr (OP == 0xEB) return op_xchg;
        else if constexpr (OP == 0xF3) return op_di;
        else if constexpr (OP == 0xF9) return op_sphl<Z80>;
        else if constexpr (OP == 0xFB) return op_ei;
        else return nullptr;  // CB D9 DD ED FD
    }
};
};
}  // namespace i8080_ops
}  // namespace
