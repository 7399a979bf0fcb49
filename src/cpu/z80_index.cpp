// The DD (IX) and FD (IY) groups, their DD CB / FD CB bit group and the
// prefix handlers. One template serves both, with IY selecting the register.
// IXH and IXL stand in for H and L wherever the plain opcode names H or L
// without a memory operand; (IX+d) forms keep the real H and L.
#include "cpu/z80_ops.h"

namespace {
using z80_cycles::dd;

template <bool IY> inline uint16_t& idx(z80_cpu* c) { return IY ? c->IY : c->IX; }

// Register code r with 4 and 5 meaning the index register's halves.
template <bool IY> inline uint8_t get_rx(z80_cpu* c, int r) {
    if (r == 4) return uint8_t(idx<IY>(c) >> 8);
    if (r == 5) return uint8_t(idx<IY>(c));
    return c->reg[r];
}
template <bool IY> inline void set_rx(z80_cpu* c, int r, uint8_t v) {
    uint16_t& x = idx<IY>(c);
    if (r == 4) x = uint16_t((x & 0x00FF) | (v << 8));
    else if (r == 5) x = uint16_t((x & 0xFF00) | v);
    else c->reg[r] = v;
}
// (IX+d) with d read from PC+2; WZ holds the address.
template <bool IY> inline uint16_t addr_d(z80_cpu* c) {
    return c->WZ = uint16_t(idx<IY>(c) + int8_t(fetch_arg(c, 2)));
}

// ADD IX,BC / DE / IX / SP
template <int OP, bool IY> void dd_add(z80_cpu* c) {
    constexpr int p = (OP >> 4) & 3;
    uint16_t x = p == 2 ? idx<IY>(c) : get_rr(c, p);
    c->WZ = uint16_t(idx<IY>(c) + 1);
    idx<IY>(c) = add16(c->F, idx<IY>(c), x);
    flags_changed(c);
    done(c, 2, 15);
}
template <bool IY> void dd_ld_nn(z80_cpu* c) {
    idx<IY>(c) = fetch_word(c, 2);
    done(c, 4, 14);
}
// LD (nn),IX
template <bool IY> void dd_st_ind(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 2);
    write16(c, nn, idx<IY>(c));
    c->WZ = uint16_t(nn + 1);
    done(c, 4, 20);
}
// LD IX,(nn)
template <bool IY> void dd_ld_ind(z80_cpu* c) {
    uint16_t nn = fetch_word(c, 2);
    idx<IY>(c) = read16(c, nn);
    c->WZ = uint16_t(nn + 1);
    done(c, 4, 20);
}
// INC IX / DEC IX
template <int OP, bool IY> void dd_inc16(z80_cpu* c) {
    idx<IY>(c) = uint16_t(idx<IY>(c) + ((OP & 8) ? -1 : 1));
    done(c, 2, 10);
}
// INC/DEC IXH, IXL
template <int OP, bool IY> void dd_inc_half(z80_cpu* c) {
    constexpr int r = (OP >> 3) & 7;
    uint8_t v = get_rx<IY>(c, r);
    set_rx<IY>(c, r, (OP & 1) ? dec8(c->F, v) : inc8(c->F, v));
    flags_changed(c);
    done(c, 2, 8);
}
// LD IXH,n / LD IXL,n
template <int OP, bool IY> void dd_ld_half_n(z80_cpu* c) {
    set_rx<IY>(c, (OP >> 3) & 7, fetch_arg(c, 2));
    done(c, 3, 11);
}
// INC (IX+d) / DEC (IX+d)
template <int OP, bool IY> void dd_inc_mem(z80_cpu* c) {
    uint16_t a = addr_d<IY>(c);
    uint8_t v = z80_read8(c, a);
    z80_write8(c, a, (OP & 1) ? dec8(c->F, v) : inc8(c->F, v));
    flags_changed(c);
    done(c, 3, 23);
}
// LD (IX+d),n
template <bool IY> void dd_ld_mem_n(z80_cpu* c) {
    uint16_t a = addr_d<IY>(c);
    z80_write8(c, a, fetch_arg(c, 3));
    done(c, 4, 19);
}
// LD r,r' with IXH/IXL in place of H/L
template <int OP, bool IY> void dd_ld_half(z80_cpu* c) {
    set_rx<IY>(c, (OP >> 3) & 7, get_rx<IY>(c, OP & 7));
    done(c, 2, 8);
}
// LD r,(IX+d) with the real H and L
template <int OP, bool IY> void dd_ld_r_mem(z80_cpu* c) {
    c->reg[(OP >> 3) & 7] = z80_read8(c, addr_d<IY>(c));
    done(c, 3, 19);
}
// LD (IX+d),r with the real H and L
template <int OP, bool IY> void dd_ld_mem_r(z80_cpu* c) {
    z80_write8(c, addr_d<IY>(c), c->reg[OP & 7]);
    done(c, 3, 19);
}
// ADD ADC SUB SBC AND XOR OR CP with IXH / IXL
template <int OP, bool IY> void dd_alu_half(z80_cpu* c) {
    alu8<(OP >> 3) & 7>(c, get_rx<IY>(c, OP & 7));
    done(c, 2, 8);
}
// The same with (IX+d)
template <int OP, bool IY> void dd_alu_mem(z80_cpu* c) {
    alu8<(OP >> 3) & 7>(c, z80_read8(c, addr_d<IY>(c)));
    done(c, 3, 19);
}
template <bool IY> void dd_pop(z80_cpu* c) {
    idx<IY>(c) = pop16(c);
    done(c, 2, 14);
}
// PUSH IX: low byte first.
template <bool IY> void dd_push(z80_cpu* c) {
    push_lo_first(c, idx<IY>(c));
    done(c, 2, 15);
}
// EX (SP),IX: both bytes read, then both written.
template <bool IY> void dd_ex_sp(z80_cpu* c) {
    uint16_t v = read16(c, c->SP);
    write16(c, c->SP, idx<IY>(c));
    idx<IY>(c) = c->WZ = v;
    done(c, 2, 23);
}
template <bool IY> void dd_jp(z80_cpu* c) {
    c->PC = idx<IY>(c);
    c->delay += 8;
}
template <bool IY> void dd_ld_sp(z80_cpu* c) {
    c->SP = idx<IY>(c);
    done(c, 2, 10);
}
// DD or FD before an opcode that names no H, L or (HL) (another prefix
// included): the prefix alone is an instruction of 4 cycles with one
// refresh step, and the opcode runs next as it would without it. It leaves
// the record of whether the instruction before it changed the flags (what
// SCF and CCF take bits 5 and 3 by) as that instruction left it.
void dd_skip(z80_cpu* c) {
    c->R = uint8_t((c->R & 0x80) | ((c->R - 1) & 0x7F));
    if (c->flags_insn + 1 == c->insn_count) c->flags_insn = c->insn_count;
    done(c, 1, 4);
}

// ---- DD CB d op ----

// x = 0 rotate/shift by y (6 is SLL), 1 BIT, 2 RES, 3 SET on (IX+d); d is
// in inst[2]. Where z is not 6 the result written back is also copied to
// register z (the real H and L). BIT shows bits 5 and 3 of the address's
// high byte, whatever z.
template <int OP, bool IY> void ddcb_op(z80_cpu* c) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    uint16_t a = c->WZ = uint16_t(idx<IY>(c) + int8_t(c->inst[2]));
    uint8_t v = z80_read8(c, a);
    if constexpr (x == 1) {
        bit8(c->F, y, v, uint8_t(a >> 8));
        flags_changed(c);
    } else {
        uint8_t r;
        if constexpr (x == 0) {
            r = shift8(c->F, y, v);
            flags_changed(c);
        } else if constexpr (x == 2) {
            r = uint8_t(v & ~(1 << y));
        } else {
            r = uint8_t(v | (1 << y));
        }
        z80_write8(c, a, r);
        if constexpr (z != 6) c->reg[z] = r;
    }
    done(c, 4, z80_cycles::ddcb(OP));
}
template <bool IY> struct ddcb_of {
    template <int OP> struct entry {
        static constexpr z80_handler get() { return ddcb_op<OP, IY>; }
    };
};
constexpr handler_table ddcb_table = make_handler_table<ddcb_of<false>::entry>();
constexpr handler_table fdcb_table = make_handler_table<ddcb_of<true>::entry>();

// DD CB / FD CB: d at PC+2, the operation byte at PC+3; neither is an
// opcode fetch, so R has moved twice (DD, CB).
template <bool IY> void dd_cb(z80_cpu* c) {
    fetch_arg(c, 2);
    uint8_t op = fetch_arg(c, 3);
    call_handler(IY ? fdcb_table : ddcb_table, op, c);
}

template <bool IY> struct dd_of {
    template <int OP> struct entry {
        static constexpr z80_handler get() {
            constexpr int hi = (OP >> 3) & 7, lo = OP & 7;
            if constexpr (OP == 0xCB) return dd_cb<IY>;
            else if constexpr (dd[OP] == z80_cycles::U) return dd_skip;
            else if constexpr ((OP & 0xCF) == 0x09) return dd_add<OP, IY>;
            else if constexpr (OP == 0x21) return dd_ld_nn<IY>;
            else if constexpr (OP == 0x22) return dd_st_ind<IY>;
            else if constexpr (OP == 0x2A) return dd_ld_ind<IY>;
            else if constexpr (OP == 0x23 || OP == 0x2B) return dd_inc16<OP, IY>;
            else if constexpr (OP == 0x34 || OP == 0x35) return dd_inc_mem<OP, IY>;
            else if constexpr (OP == 0x36) return dd_ld_mem_n<IY>;
            else if constexpr (OP < 0x40 && (lo == 4 || lo == 5)) return dd_inc_half<OP, IY>;
            else if constexpr (OP < 0x40) return dd_ld_half_n<OP, IY>;  // 26 2E
            else if constexpr (OP < 0x80 && lo == 6) return dd_ld_r_mem<OP, IY>;
            else if constexpr (OP < 0x80 && hi == 6) return dd_ld_mem_r<OP, IY>;
            else if constexpr (OP < 0x80) return dd_ld_half<OP, IY>;
            else if constexpr (OP < 0xC0 && lo == 6) return dd_alu_mem<OP, IY>;
            else if constexpr (OP < 0xC0) return dd_alu_half<OP, IY>;
            else if constexpr (OP == 0xE1) return dd_pop<IY>;
            else if constexpr (OP == 0xE5) return dd_push<IY>;
            else if constexpr (OP == 0xE3) return dd_ex_sp<IY>;
            else if constexpr (OP == 0xE9) return dd_jp<IY>;
            else if constexpr (OP == 0xF9) return dd_ld_sp<IY>;
            else return dd_skip;  // DD FD
        }
    };
};
constexpr handler_table dd_table = make_handler_table<dd_of<false>::entry>();
constexpr handler_table fd_table = make_handler_table<dd_of<true>::entry>();
}  // namespace

void op_prefix_dd(z80_cpu* c) {
    uint8_t op = fetch_arg(c, 1);
    r_increment(c);
    call_handler(dd_table, op, c);
}

void op_prefix_fd(z80_cpu* c) {
    uint8_t op = fetch_arg(c, 1);
    r_increment(c);
    call_handler(fd_table, op, c);
}
