// The CB (bit, rotate, shift) and ED (extended) groups and their prefix
// handlers.
#include "cpu/z80_ops.h"

namespace {
// ---- CB ----

// x = 0 rotate/shift by y, 1 BIT y, 2 RES y, 3 SET y; z is the register,
// 6 the byte at (HL) read, changed and written back.
template <int OP> void cb_op(z80_cpu* c) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    uint8_t v = get_r(c, z);
    if constexpr (x == 0) set_r(c, z, shift8(c->F, y, v));
    else if constexpr (x == 1) bit8(c->F, y, v);
    else if constexpr (x == 2) set_r(c, z, uint8_t(v & ~(1 << y)));
    else set_r(c, z, uint8_t(v | (1 << y)));
    done(c, 2, z80_cycles::cb(OP));
}
template <int OP> struct cb_entry {
    static constexpr z80_handler get() { return cb_op<OP>; }
};
constexpr handler_table cb_table = make_handler_table<cb_entry>();

// ---- ED ----
using z80_cycles::ed;

// IN r,(C); ED 70 sets only the flags.
template <int OP> void ed_in(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    uint8_t v = z80_in8(c, get_pair(c, 0));
    flags_in(c->F, v);
    if constexpr (r != 6) c->reg[r] = v;
    done(c, 2, 12);
}
// OUT (C),r; ED 71 outputs 0.
template <int OP> void ed_out(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    z80_out8(c, get_pair(c, 0), r == 6 ? 0 : c->reg[r]);
    done(c, 2, 12);
}
// SBC HL,rr / ADC HL,rr
template <int OP> void ed_adc_sbc(z80_cpu* c) {
    uint16_t x = get_rr(c, (OP >> 4) & 3);
    set_pair(c, 2, (OP & 8) ? adc16(c->F, get_hl(c), x) : sbc16(c->F, get_hl(c), x));
    done(c, 2, 15);
}
// LD (nn),rr
template <int OP> void ed_st_rr(z80_cpu* c) {
    write16(c, fetch_word(c, 2), get_rr(c, (OP >> 4) & 3));
    done(c, 4, 20);
}
// LD rr,(nn)
template <int OP> void ed_ld_rr(z80_cpu* c) {
    set_rr(c, (OP >> 4) & 3, read16(c, fetch_word(c, 2)));
    done(c, 4, 20);
}
void ed_neg(z80_cpu* c) {
    c->reg[REG_A] = sub8(c->F, 0, c->reg[REG_A], 0);
    done(c, 2, 8);
}
void ed_retn(z80_cpu* c) {
    c->iff1 = c->iff2;
    c->PC = pop16(c);
    c->delay += 14;
}
// RETI leaves both flip-flops alone.
void ed_reti(z80_cpu* c) {
    c->PC = pop16(c);
    c->delay += 14;
}
template <int MODE> void ed_im(z80_cpu* c) {
    c->im = MODE;
    done(c, 2, 8);
}
void ed_ld_i_a(z80_cpu* c) {
    c->I = c->reg[REG_A];
    done(c, 2, 9);
}
void ed_ld_r_a(z80_cpu* c) {
    c->R = c->reg[REG_A];
    done(c, 2, 9);
}
// LD A,I / LD A,R: P/V shows iff2.
inline void ld_a_ir(z80_cpu* c, uint8_t v) {
    c->reg[REG_A] = v;
    c->F = uint8_t((c->F & (FLAG_53 | FLAG_C)) | flags_sz(v) | (c->iff2 ? FLAG_P : 0));
    done(c, 2, 9);
}
void ed_ld_a_i(z80_cpu* c) { ld_a_ir(c, c->I); }
void ed_ld_a_r(z80_cpu* c) { ld_a_ir(c, c->R); }
// RRD: the low nibble of (HL) into A, A's low nibble into the high one.
void ed_rrd(z80_cpu* c) {
    uint16_t hl = get_hl(c);
    uint8_t m = z80_read8(c, hl), a = c->reg[REG_A];
    z80_write8(c, hl, uint8_t((a << 4) | (m >> 4)));
    c->reg[REG_A] = uint8_t((a & 0xF0) | (m & 0x0F));
    flags_in(c->F, c->reg[REG_A]);
    done(c, 2, 18);
}
// RLD: the high nibble of (HL) into A, A's low nibble into the low one.
void ed_rld(z80_cpu* c) {
    uint16_t hl = get_hl(c);
    uint8_t m = z80_read8(c, hl), a = c->reg[REG_A];
    z80_write8(c, hl, uint8_t((m << 4) | (a & 0x0F)));
    c->reg[REG_A] = uint8_t((a & 0xF0) | (m >> 4));
    flags_in(c->F, c->reg[REG_A]);
    done(c, 2, 18);
}

// Block instructions: bit 3 of the opcode selects the decrementing form, bit
// 4 the repeating one. A repeating form that goes on leaves PC on its ED
// byte, so the next round fetches it again.
constexpr int block_step(int op) { return (op & 8) ? -1 : 1; }
inline void block_end(z80_cpu* c, bool repeat, bool go_on) {
    if (repeat && go_on)
        c->delay += 21;
    else
        done(c, 2, 16);
}
inline void step_hl(z80_cpu* c, int d) { set_pair(c, 2, uint16_t(get_hl(c) + d)); }

// LDI LDD LDIR LDDR
template <int OP> void ed_ld_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    constexpr bool rep = OP & 0x10;
    z80_write8(c, get_pair(c, 1), z80_read8(c, get_hl(c)));
    step_hl(c, d);
    set_pair(c, 1, uint16_t(get_pair(c, 1) + d));
    uint16_t bc = uint16_t(get_pair(c, 0) - 1);
    set_pair(c, 0, bc);
    uint8_t f = c->F & (FLAG_S | FLAG_Z | FLAG_C | FLAG_53);
    if (!rep && bc)
        f |= FLAG_P;
    c->F = f;
    block_end(c, rep, bc != 0);
}
// CPI CPD CPIR CPDR
template <int OP> void ed_cp_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    uint8_t a = c->reg[REG_A], v = z80_read8(c, get_hl(c));
    uint8_t res = uint8_t(a - v);
    step_hl(c, d);
    uint16_t bc = uint16_t(get_pair(c, 0) - 1);
    set_pair(c, 0, bc);
    c->F = uint8_t((c->F & (FLAG_C | FLAG_53)) | flags_sz(res) | ((a ^ v ^ res) & FLAG_H) | (bc ? FLAG_P : 0) |
                   FLAG_N);
    block_end(c, OP & 0x10, bc != 0 && res != 0);
}
// Flags of the block I/O: Z = (B = 0) for one step, Z = 1 on every round of
// the repeating forms; N = 1.
inline void io_block_flags(z80_cpu* c, bool rep) {
    bool z = rep || c->reg[REG_B] == 0;
    c->F = uint8_t((c->F & ~FLAG_Z) | (z ? FLAG_Z : 0) | FLAG_N);
}
// INI IND INIR INDR: the port is BC with B before the decrement.
template <int OP> void ed_in_block(z80_cpu* c) {
    constexpr bool rep = OP & 0x10;
    z80_write8(c, get_hl(c), z80_in8(c, get_pair(c, 0)));
    step_hl(c, block_step(OP));
    c->reg[REG_B]--;
    io_block_flags(c, rep);
    block_end(c, rep, c->reg[REG_B] != 0);
}
// OUTI OUTD OTIR OTDR
template <int OP> void ed_out_block(z80_cpu* c) {
    constexpr bool rep = OP & 0x10;
    z80_out8(c, get_pair(c, 0), z80_read8(c, get_hl(c)));
    step_hl(c, block_step(OP));
    c->reg[REG_B]--;
    io_block_flags(c, rep);
    block_end(c, rep, c->reg[REG_B] != 0);
}

template <int OP> struct ed_entry {
    static constexpr z80_handler get() {
        constexpr int lo = OP & 7;
        if constexpr (ed[OP] == z80_cycles::U) return op_undefined;
        else if constexpr (OP >= 0xA0) {
            if constexpr (lo == 0) return ed_ld_block<OP>;
            else if constexpr (lo == 1) return ed_cp_block<OP>;
            else if constexpr (lo == 2) return ed_in_block<OP>;
            else return ed_out_block<OP>;
        } else if constexpr (lo == 0) return ed_in<OP>;
        else if constexpr (lo == 1) return ed_out<OP>;
        else if constexpr (lo == 2) return ed_adc_sbc<OP>;
        else if constexpr (lo == 3) return (OP & 8) ? ed_ld_rr<OP> : ed_st_rr<OP>;
        else if constexpr (OP == 0x44) return ed_neg;
        else if constexpr (OP == 0x4D) return ed_reti;
        else if constexpr (lo == 5) return ed_retn;
        else if constexpr (OP == 0x46) return ed_im<0>;
        else if constexpr (OP == 0x56) return ed_im<1>;
        else if constexpr (OP == 0x5E) return ed_im<2>;
        else if constexpr (OP == 0x47) return ed_ld_i_a;
        else if constexpr (OP == 0x4F) return ed_ld_r_a;
        else if constexpr (OP == 0x57) return ed_ld_a_i;
        else if constexpr (OP == 0x5F) return ed_ld_a_r;
        else if constexpr (OP == 0x67) return ed_rrd;
        else return ed_rld;  // 6F, the last defined byte
    }
};
constexpr handler_table ed_table = make_handler_table<ed_entry>();
}  // namespace

void op_prefix_cb(z80_cpu* c) {
    uint8_t op = fetch_arg(c, 1);
    r_increment(c);
    cb_table[op](c);
}

void op_prefix_ed(z80_cpu* c) {
    uint8_t op = fetch_arg(c, 1);
    r_increment(c);
    ed_table[op](c);
}
