// The Z80 overlay: the unprefixed opcodes where the Z80 differs from the
// 8080 (flags, cycle counts, new instructions). overlay_op<OP>::get() names
// the handler of each; null keeps the base handler. The prefixes CB, DD, ED,
// FD are installed by the table build in z80.cpp, the only file that
// includes this.
#pragma once
#include "cpu/z80_ops.h"

namespace {
namespace z80_overlay_ops {
using z80_cycles::z80;

// INC r / DEC r, and (HL) read, changed and written back.
template <int OP> void op_inc_r(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    uint8_t v = get_r(c, r);
    set_r(c, r, (OP & 1) ? dec8(c->F, v) : inc8(c->F, v));
    flags_changed(c);
    done(c, 1, z80[OP]);
}
// RLCA RRCA RLA RRA: H = N = 0, S Z P/V kept.
template <int OP> void op_rot_a(z80_cpu* c) {
    c->reg[REG_A] = rot_a<(OP >> 3) & 3>(c->F, c->reg[REG_A], FLAG_S | FLAG_Z | FLAG_P, FLAG_53);
    flags_changed(c);
    done(c, 1, 4);
}
// EX AF,AF'
void op_ex_af(z80_cpu* c) {
    std::swap(c->reg[REG_A], c->reg_alt[REG_A]);
    std::swap(c->F, c->f_alt);
    done(c, 1, 4);
}
// ADD HL,rr
template <int OP> void op_add_hl(z80_cpu* c) {
    uint16_t hl = get_hl(c);
    c->WZ = uint16_t(hl + 1);
    set_pair(c, 2, add16(c->F, hl, get_rr(c, (OP >> 4) & 3)));
    flags_changed(c);
    done(c, 1, z80[OP]);
}
// Relative jump to the address after the two bytes plus the signed offset.
inline void jump_rel(z80_cpu* c, uint8_t e) { c->PC = c->WZ = uint16_t(c->PC + 2 + int8_t(e)); }
void op_djnz(z80_cpu* c) {
    uint8_t e = fetch_arg(c, 1);
    if (--c->reg[REG_B]) {
        jump_rel(c, e);
        c->delay += 13;
    } else {
        done(c, 2, 8);
    }
}
void op_jr(z80_cpu* c) {
    jump_rel(c, fetch_arg(c, 1));
    c->delay += 12;
}
// JR NZ/Z/NC/C,e
template <int OP> void op_jr_cc(z80_cpu* c) {
    uint8_t e = fetch_arg(c, 1);
    if (cond(c, (OP >> 3) & 3)) {
        jump_rel(c, e);
        c->delay += 12;
    } else {
        done(c, 2, 7);
    }
}
void op_daa(z80_cpu* c) {
    c->reg[REG_A] = daa8(c->F, c->reg[REG_A]);
    flags_changed(c);
    done(c, 1, 4);
}
void op_cpl(z80_cpu* c) {
    uint8_t a = uint8_t(~c->reg[REG_A]);
    c->reg[REG_A] = a;
    c->F = uint8_t((c->F & ~FLAG_53) | FLAG_H | FLAG_N | (a & FLAG_53));
    flags_changed(c);
    done(c, 1, 4);
}
// Bits 5 and 3 of SCF and CCF: those of A, or-ed with those of F unless the
// instruction before changed the flags.
inline uint8_t scf_ccf_53(const z80_cpu* c) {
    uint8_t f = c->flags_insn + 1 == c->insn_count ? 0 : c->F;
    return uint8_t((f | c->reg[REG_A]) & FLAG_53);
}
void op_scf(z80_cpu* c) {
    c->F = uint8_t((c->F & (FLAG_S | FLAG_Z | FLAG_P)) | scf_ccf_53(c) | FLAG_C);
    flags_changed(c);
    done(c, 1, 4);
}
// CCF: H takes the old carry.
void op_ccf(z80_cpu* c) {
    c->F = uint8_t((c->F & (FLAG_S | FLAG_Z | FLAG_P)) | scf_ccf_53(c) |
                          ((c->F & FLAG_C) ? FLAG_H : FLAG_C));
    flags_changed(c);
    done(c, 1, 4);
}
// ADD ADC SUB SBC AND XOR OR CP with r
template <int OP> void op_alu_r(z80_cpu* c) {
    alu8<(OP >> 3) & 7>(c, get_r(c, OP & 7));
    done(c, 1, z80[OP]);
}
// The same with n
template <int OP> void op_alu_n(z80_cpu* c) {
    alu8<(OP >> 3) & 7>(c, fetch_arg(c, 1));
    done(c, 2, 7);
}
// POP AF: all eight bits of F.
void op_pop_af(z80_cpu* c) {
    c->F = z80_read8(c, c->SP);
    c->reg[REG_A] = z80_read8(c, uint16_t(c->SP + 1));
    c->SP = uint16_t(c->SP + 2);
    done(c, 1, 10);
}
void op_push_af(z80_cpu* c) {
    push_hi_first(c, c->reg[REG_A], c->F);
    done(c, 1, 11);
}
void op_exx(z80_cpu* c) {
    for (int k = 0; k < 6; k++)
        std::swap(c->reg[k], c->reg_alt[k]);
    done(c, 1, 4);
}

template <int OP> struct overlay_op {
    static constexpr auto get() {
        constexpr int lo = OP & 0x0F;
        if constexpr (OP == 0x00) return nullptr;
        else if constexpr (OP < 0x40) {
            if constexpr (lo == 0x03 || lo == 0x0B) return op_inx<OP, true>;
            else if constexpr ((OP & 7) == 4 || (OP & 7) == 5) return op_inc_r<OP>;
            else if constexpr ((OP & 0xE7) == 0x07) return op_rot_a<OP>;
            else if constexpr (OP == 0x08) return op_ex_af;
            else if constexpr (lo == 0x09) return op_add_hl<OP>;
            else if constexpr (OP == 0x10) return op_djnz;
            else if constexpr (OP == 0x18) return op_jr;
            else if constexpr ((OP & 0xE7) == 0x20) return op_jr_cc<OP>;
            else if constexpr (OP == 0x27) return op_daa;
            else if constexpr (OP == 0x2F) return op_cpl;
            else if constexpr (OP == 0x37) return op_scf;
            else if constexpr (OP == 0x3F) return op_ccf;
            else return nullptr;
        } else if constexpr (OP == 0x76) return nullptr;  // HALT: the base handler
        else if constexpr (OP < 0x80) return op_mov<OP, true>;
        else if constexpr (OP < 0xC0) return op_alu_r<OP>;
        else if constexpr ((OP & 7) == 6) return op_alu_n<OP>;
        else if constexpr (OP == 0xF1) return op_pop_af;
        else if constexpr (OP == 0xF5) return op_push_af;
        else if constexpr (OP == 0xD9) return op_exx;
        else return nullptr;
    }
};
}  // namespace z80_overlay_ops
}  // namespace
