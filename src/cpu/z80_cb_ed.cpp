// The CB (bit, rotate, shift) and ED (extended) groups and their prefix
// handlers.
#include "cpu/z80_ops.h"

namespace {
// ---- CB ----

// x = 0 rotate/shift by y (6 is SLL), 1 BIT y, 2 RES y, 3 SET y; z is the
// register, 6 the byte at (HL) read, changed and written back. BIT n,(HL)
// shows bits 5 and 3 of WZ's high byte.
template <int OP> void cb_op(z80_cpu* c) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    uint8_t v = get_r(c, z);
    if constexpr (x == 0) {
        set_r(c, z, shift8(c->F, y, v));
        flags_changed(c);
    } else if constexpr (x == 1) {
        bit8(c->F, y, v, z == 6 ? uint8_t(c->WZ >> 8) : v);
        flags_changed(c);
    } else if constexpr (x == 2) {
        set_r(c, z, uint8_t(v & ~(1 << y)));
    } else {
        set_r(c, z, uint8_t(v | (1 << y)));
    }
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
    uint16_t bc = get_pair(c, 0);
    io_cycle(c, 8);
    uint8_t v = z80_in8(c, bc);
    c->WZ = uint16_t(bc + 1);
    flags_in(c->F, v);
    flags_changed(c);
    if constexpr (r != 6) c->reg[r] = v;
    done(c, 2, 12);
}
// OUT (C),r; ED 71 outputs 0.
template <int OP> void ed_out(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    uint16_t bc = get_pair(c, 0);
    io_cycle(c, 8);
    z80_out8(c, bc, r == 6 ? 0 : c->reg[r]);
    c->WZ = uint16_t(bc + 1);
    done(c, 2, 12);
}
// SBC HL,rr / ADC HL,rr
template <int OP> void ed_adc_sbc(z80_cpu* c) {
    uint16_t x = get_rr(c, (OP >> 4) & 3), hl = get_hl(c);
    c->WZ = uint16_t(hl + 1);
    set_pair(c, 2, (OP & 8) ? adc16(c->F, hl, x) : sbc16(c->F, hl, x));
    flags_changed(c);
    done(c, 2, 15);
}
// LD (nn),rr
template <int OP> void ed_st_rr(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 2);
    write16(c, nn, get_rr(c, (OP >> 4) & 3));
    c->WZ = uint16_t(nn + 1);
    done(c, 4, 20);
}
// LD rr,(nn)
template <int OP> void ed_ld_rr(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 2);
    set_rr(c, (OP >> 4) & 3, read16(c, nn));
    c->WZ = uint16_t(nn + 1);
    done(c, 4, 20);
}
// NEG (and its copies)
void ed_neg(z80_cpu* c) {
    c->reg[REG_A] = sub8(c->F, 0, c->reg[REG_A], 0);
    flags_changed(c);
    done(c, 2, 8);
}
// RETN, RETI and their copies: both copy iff2 to iff1.
void ed_retn(z80_cpu* c) {
    c->iff1 = c->iff2;
    c->PC = c->WZ = pop16(c);
    c->delay += 14;
}
// IM 0/1/2 (and the copies; ED 4E and 6E select mode 0)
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
    c->F = uint8_t((c->F & FLAG_C) | flags_sz53(v) | (c->iff2 ? FLAG_P : 0));
    flags_changed(c);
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
    flags_changed(c);
    c->WZ = uint16_t(hl + 1);
    done(c, 2, 18);
}
// RLD: the high nibble of (HL) into A, A's low nibble into the low one.
void ed_rld(z80_cpu* c) {
    uint16_t hl = get_hl(c);
    uint8_t m = z80_read8(c, hl), a = c->reg[REG_A];
    z80_write8(c, hl, uint8_t((m << 4) | (a & 0x0F)));
    c->reg[REG_A] = uint8_t((a & 0xF0) | (m >> 4));
    flags_in(c->F, c->reg[REG_A]);
    flags_changed(c);
    c->WZ = uint16_t(hl + 1);
    done(c, 2, 18);
}
// The bytes that define nothing: two fetches, 8 cycles.
void ed_noop(z80_cpu* c) { done(c, 2, 8); }

// Block instructions: bit 3 of the opcode selects the decrementing form, bit
// 4 the repeating one. A repeating form that goes on leaves PC on its ED
// byte, so the next round fetches it again; that round's WZ is PC+1 and its
// bits 5 and 3 come from PC's high byte.
constexpr int block_step(int op) { return (op & 8) ? -1 : 1; }
inline bool block_end(z80_cpu* c, bool repeat, bool go_on) {
    flags_changed(c);
    if (repeat && go_on) {
        c->WZ = uint16_t(c->PC + 1);
        c->F = uint8_t((c->F & ~FLAG_53) | ((c->PC >> 8) & FLAG_53));
        flags_changed(c);
        c->delay += 21;
        return true;
    }
    done(c, 2, 16);
    return false;
}
inline void step_hl(z80_cpu* c, int d) { set_pair(c, 2, uint16_t(get_hl(c) + d)); }
// Bits 5 and 3 of LDI and CPI: bit 1 and bit 3 of n.
constexpr uint8_t block_53(uint8_t n) { return uint8_t((n & FLAG_3) | ((n << 4) & FLAG_5)); }

// LDI LDD LDIR LDDR: P/V is BC != 0; n = A + the byte copied.
template <int OP> void ed_ld_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    uint8_t v = z80_read8(c, get_hl(c));
    z80_write8(c, get_pair(c, 1), v);
    step_hl(c, d);
    set_pair(c, 1, uint16_t(get_pair(c, 1) + d));
    uint16_t bc = uint16_t(get_pair(c, 0) - 1);
    set_pair(c, 0, bc);
    c->F = uint8_t((c->F & (FLAG_S | FLAG_Z | FLAG_C)) | block_53(uint8_t(c->reg[REG_A] + v)) |
                   (bc ? FLAG_P : 0));
    block_end(c, OP & 0x10, bc != 0);
}
// CPI CPD CPIR CPDR: n = A - (HL) - H.
template <int OP> void ed_cp_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    uint8_t a = c->reg[REG_A], v = z80_read8(c, get_hl(c));
    uint8_t res = uint8_t(a - v);
    uint8_t h = (a ^ v ^ res) & FLAG_H;
    step_hl(c, d);
    uint16_t bc = uint16_t(get_pair(c, 0) - 1);
    set_pair(c, 0, bc);
    c->WZ = uint16_t(c->WZ + d);
    c->F = uint8_t((c->F & FLAG_C) | flags_sz(res) | h | (bc ? FLAG_P : 0) | FLAG_N |
                   block_53(uint8_t(res - (h ? 1 : 0))));
    block_end(c, OP & 0x10, bc != 0 && res != 0);
}
// Flags of the block I/O from the byte moved and k (the byte plus C+-1 for
// input, plus L after the step for output): S Z 5 3 from B, N bit 7 of the
// byte, H and C k > 255, P the parity of (k & 7) xor B. A round that goes
// on changes H and P once more, by B's next value.
inline void io_block_end(z80_cpu* c, bool rep, uint8_t v, unsigned k) {
    uint8_t b = c->reg[REG_B];
    c->F = uint8_t(flags_sz53(b) | ((v >> 6) & FLAG_N) | (k > 255 ? FLAG_H | FLAG_C : 0) |
                   flags_p(uint8_t((k & 7) ^ b)));
    if (!block_end(c, rep, b != 0))
        return;
    uint8_t f = c->F;
    if (f & FLAG_C) {
        f &= uint8_t(~FLAG_H);
        if (v & 0x80) {
            f ^= uint8_t(flags_p(uint8_t((b - 1) & 7)) ^ FLAG_P);
            if ((b & 0x0F) == 0x00) f |= FLAG_H;
        } else {
            f ^= uint8_t(flags_p(uint8_t((b + 1) & 7)) ^ FLAG_P);
            if ((b & 0x0F) == 0x0F) f |= FLAG_H;
        }
    } else {
        f ^= uint8_t(flags_p(uint8_t(b & 7)) ^ FLAG_P);
    }
    c->F = f;
}
// INI IND INIR INDR: the port is BC with B before the decrement.
template <int OP> void ed_in_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    uint16_t bc = get_pair(c, 0);
    io_cycle(c, 9);
    uint8_t v = z80_in8(c, bc);
    c->WZ = uint16_t(bc + d);
    z80_write8(c, get_hl(c), v);
    step_hl(c, d);
    c->reg[REG_B]--;
    io_block_end(c, OP & 0x10, v, unsigned(v) + uint8_t(c->reg[REG_C] + d));
}
// OUTI OUTD OTIR OTDR: the port is BC with B after the decrement.
template <int OP> void ed_out_block(z80_cpu* c) {
    constexpr int d = block_step(OP);
    uint8_t v = z80_read8(c, get_hl(c));
    c->reg[REG_B]--;
    uint16_t bc = get_pair(c, 0);
    io_cycle(c, 12);
    z80_out8(c, bc, v);
    c->WZ = uint16_t(bc + d);
    step_hl(c, d);
    io_block_end(c, OP & 0x10, v, unsigned(v) + c->reg[REG_L]);
}

template <int OP> struct ed_entry {
    static constexpr z80_handler get() {
        constexpr int lo = OP & 7;
        if constexpr (z80_cycles::ed_noop(OP)) return ed_noop;
        else if constexpr (OP >= 0xA0) {
            if constexpr (lo == 0) return ed_ld_block<OP>;
            else if constexpr (lo == 1) return ed_cp_block<OP>;
            else if constexpr (lo == 2) return ed_in_block<OP>;
            else return ed_out_block<OP>;
        } else if constexpr (lo == 0) return ed_in<OP>;
        else if constexpr (lo == 1) return ed_out<OP>;
        else if constexpr (lo == 2) return ed_adc_sbc<OP>;
        else if constexpr (lo == 3) return (OP & 8) ? ed_ld_rr<OP> : ed_st_rr<OP>;
        else if constexpr (lo == 4) return ed_neg;
        else if constexpr (lo == 5) return ed_retn;
        else if constexpr (lo == 6) {
            constexpr int y = (OP >> 3) & 3;
            return y == 2 ? ed_im<1> : y == 3 ? ed_im<2> : ed_im<0>;
        }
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
    call_handler(cb_table, op, c);
}

void op_prefix_ed(z80_cpu* c) {
    uint8_t op = fetch_arg(c, 1);
    r_increment(c);
    call_handler(ed_table, op, c);
}
