// The M-cycle patterns of every opcode group and the walk that turns them
// into contention delays.
#include "cpu/z80_timing.h"

#include <array>
#include <cstring>

#include "cpu/z80_cycles.h"

namespace {
// Builds a pattern step by step: s(addr, t, n) appends n steps, after
// longer() they belong to the tail.
struct pb {
    m_pattern p;
    bool in_tail = false;
    constexpr pb& s(uint8_t addr, uint8_t t, int n = 1) {
        for (int k = 0; k < n; k++) {
            p.step[p.base + p.tail] = {addr, t};
            p.uses = uint8_t(p.uses | m_uses(addr));
            if (in_tail) {
                p.tail++;
                p.tail_t = uint8_t(p.tail_t + t);
            } else {
                p.base++;
                p.base_t = uint8_t(p.base_t + t);
            }
        }
        return *this;
    }
    // The last n steps added are memory writes.
    constexpr pb& w(int n = 1) {
        const int end = p.base + p.tail;
        for (int k = end - n; k < end; k++)
            p.wr[p.wr[0] == M_NO_WRITE ? 0 : 1] = uint8_t(k);
        return *this;
    }
    constexpr pb& longer() {
        in_tail = true;
        return *this;
    }
};

constexpr m_pattern unprefixed(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, q = y & 1, pp = y >> 1;
    pb b;
    b.s(MA_PC0, 4);
    if (x == 0) {
        switch (z) {
        case 0:
            if (y == 2) b.s(MA_IR, 1).s(MA_PC1, 3).longer().s(MA_PC1, 1, 5);        // DJNZ
            else if (y == 3) b.s(MA_PC1, 3).s(MA_PC1, 1, 5);                         // JR
            else if (y >= 4) b.s(MA_PC1, 3).longer().s(MA_PC1, 1, 5);               // JR cc
            break;
        case 1:
            if (q == 0) b.s(MA_PC1, 3).s(MA_PC2, 3);  // LD rr,nn
            else b.s(MA_IR, 1, 7);                     // ADD HL,rr
            break;
        case 2:
            if (pp < 2) b.s(pp == 0 ? MA_BC : MA_DE, 3);                 // LD (BC),A ... LD A,(DE)
            else if (pp == 2) b.s(MA_PC1, 3).s(MA_PC2, 3).s(MA_NN, 3).s(MA_NN1, 3);  // LD (nn),HL
            else b.s(MA_PC1, 3).s(MA_PC2, 3).s(MA_NN, 3);                 // LD (nn),A
            if (q == 0) b.w(pp == 2 ? 2 : 1);
            break;
        case 3: b.s(MA_IR, 1, 2); break;  // INC rr, DEC rr
        case 4:
        case 5:
            if (y == 6) b.s(MA_HL, 3).s(MA_HL, 1).s(MA_HL, 3).w();  // INC (HL)
            break;
        case 6:
            b.s(MA_PC1, 3);
            if (y == 6) b.s(MA_HL, 3).w();  // LD (HL),n
            break;
        default: break;
        }
    } else if (x == 1) {
        if (op != 0x76 && (y == 6 || z == 6)) b.s(MA_HL, 3);
        if (op != 0x76 && y == 6) b.w();
    } else if (x == 2) {
        if (z == 6) b.s(MA_HL, 3);
    } else {
        switch (z) {
        case 0: b.s(MA_IR, 1).longer().s(MA_SP, 3).s(MA_SP1, 3); break;  // RET cc
        case 1:
            if (q == 0 || pp == 0) b.s(MA_SP, 3).s(MA_SP1, 3);  // POP, RET
            else if (pp == 3) b.s(MA_IR, 1, 2);                  // LD SP,HL
            break;
        case 2: b.s(MA_PC1, 3).s(MA_PC2, 3); break;  // JP cc
        case 3:
            if (op == 0xC3) b.s(MA_PC1, 3).s(MA_PC2, 3);
            else if (op == 0xD3 || op == 0xDB) b.s(MA_PC1, 3).s(MA_IO_AN, 4);
            else if (op == 0xE3) b.s(MA_SP, 3).s(MA_SP1, 3).s(MA_SP1, 1).s(MA_SP1, 3).s(MA_SP, 3).w(2).s(MA_SP, 1, 2);
            break;
        case 4: b.s(MA_PC1, 3).s(MA_PC2, 3).longer().s(MA_PC2, 1).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2); break;  // CALL cc
        case 5:
            if (q == 0) b.s(MA_IR, 1).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2);  // PUSH
            else if (op == 0xCD) b.s(MA_PC1, 3).s(MA_PC2, 3).s(MA_PC2, 1).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2);
            break;
        case 6: b.s(MA_PC1, 3); break;                                 // ALU n
        default: b.s(MA_IR, 1).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2); break;  // RST
        }
    }
    return b.p;
}

constexpr m_pattern cb(int op) {
    pb b;
    b.s(MA_PC0, 4).s(MA_PC1, 4);
    if ((op & 7) == 6) {
        b.s(MA_HL, 3).s(MA_HL, 1);
        if ((op >> 6) != 1) b.s(MA_HL, 3).w();
    }
    return b.p;
}

constexpr m_pattern ed(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    pb b;
    b.s(MA_PC0, 4).s(MA_PC1, 4);
    if (z80_cycles::ed_noop(op)) return b.p;
    if (x == 1) {
        switch (z) {
        case 0:
        case 1: b.s(MA_IO_BC, 4); break;
        case 2: b.s(MA_IR, 1, 7); break;
        case 3:
            b.s(MA_PC2, 3).s(MA_PC3, 3).s(MA_NN, 3).s(MA_NN1, 3);
            if ((y & 1) == 0) b.w(2);  // LD (nn),rr
            break;
        case 5: b.s(MA_SP, 3).s(MA_SP1, 3); break;
        case 7:
            if (y < 4) b.s(MA_IR, 1);                                  // LD I,A ... LD A,R
            else b.s(MA_HL, 3).s(MA_HL, 1, 4).s(MA_HL, 3).w();        // RRD, RLD
            break;
        default: break;
        }
    } else {  // block instructions; the repeating ones (bit 4) go on in 5 more
        const int rep = (op & 0x10) ? 5 : 0;
        switch (z) {
        case 0: b.s(MA_HL, 3).s(MA_DE, 3).w().s(MA_DE, 1, 2).longer().s(MA_DE, 1, rep); break;
        case 1: b.s(MA_HL, 3).s(MA_HL, 1, 5).longer().s(MA_HL, 1, rep); break;
        case 2: b.s(MA_IR, 1).s(MA_IO_BC, 4).s(MA_HL, 3).w().longer().s(MA_HL, 1, rep); break;
        default: b.s(MA_IR, 1).s(MA_HL, 3).s(MA_IO_BCD, 4).longer().s(MA_BCD, 1, rep); break;
        }
    }
    return b.p;
}

// DD/FD second byte; a byte the prefix does not change leaves the prefix
// alone as one instruction.
constexpr m_pattern dd(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    pb b;
    b.s(MA_PC0, 4);
    if (z80_cycles::dd[op] == z80_cycles::U || op == 0xDD || op == 0xFD) return b.p;
    b.s(MA_PC1, 4);
    const bool mem = (x == 1 && (y == 6 || z == 6) && op != 0x76) || (x == 2 && z == 6);
    if (mem) {
        b.s(MA_PC2, 3).s(MA_PC2, 1, 5).s(MA_WZ, 3);
        if (x == 1 && y == 6) b.w();  // LD (IX+d),r
        return b.p;
    }
    switch (op) {
    case 0x09: case 0x19: case 0x29: case 0x39: b.s(MA_IR, 1, 7); break;
    case 0x21: b.s(MA_PC2, 3).s(MA_PC3, 3); break;
    case 0x22: b.s(MA_PC2, 3).s(MA_PC3, 3).s(MA_NN, 3).s(MA_NN1, 3).w(2); break;
    case 0x2A: b.s(MA_PC2, 3).s(MA_PC3, 3).s(MA_NN, 3).s(MA_NN1, 3); break;
    case 0x23: case 0x2B: case 0xF9: b.s(MA_IR, 1, 2); break;
    case 0x26: case 0x2E: b.s(MA_PC2, 3); break;
    case 0x34: case 0x35: b.s(MA_PC2, 3).s(MA_PC2, 1, 5).s(MA_WZ, 3).s(MA_WZ, 1).s(MA_WZ, 3).w(); break;
    case 0x36: b.s(MA_PC2, 3).s(MA_PC3, 3).s(MA_PC3, 1, 2).s(MA_WZ, 3).w(); break;
    case 0xE1: b.s(MA_SP, 3).s(MA_SP1, 3); break;
    case 0xE5: b.s(MA_IR, 1).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2); break;
    case 0xE3: b.s(MA_SP, 3).s(MA_SP1, 3).s(MA_SP1, 1).s(MA_SP1, 3).s(MA_SP, 3).w(2).s(MA_SP, 1, 2); break;
    default: break;  // IXH/IXL forms, JP (IX)
    }
    return b.p;
}

constexpr m_pattern ddcb(int op) {
    pb b;
    b.s(MA_PC0, 4).s(MA_PC1, 4).s(MA_PC2, 3).s(MA_PC3, 3).s(MA_PC3, 1, 2).s(MA_WZ, 3).s(MA_WZ, 1);
    if ((op >> 6) != 1) b.s(MA_WZ, 3).w();
    return b.p;
}

template <m_pattern (*F)(int)> constexpr std::array<m_pattern, 256> table() {
    std::array<m_pattern, 256> t{};
    for (int k = 0; k < 256; k++)
        t[k] = F(k);
    return t;
}
constexpr auto unprefixed_table = table<unprefixed>();
constexpr auto cb_table = table<cb>();
constexpr auto ed_table = table<ed>();
constexpr auto dd_table = table<dd>();
constexpr auto ddcb_table = table<ddcb>();

constexpr m_pattern int_pattern(bool vector) {
    pb b;
    b.s(MA_NONE, 7).s(MA_SPM1, 3).s(MA_SPM2, 3).w(2);
    if (vector) b.s(MA_VEC, 3).s(MA_VEC1, 3);
    return b.p;
}
constexpr m_pattern int_rst = int_pattern(false);
constexpr m_pattern int_vector = int_pattern(true);

template <size_t N> constexpr bool within_max(const std::array<m_pattern, N>& t) {
    for (const m_pattern& p : t)
        if (p.base_t + p.tail_t > M_PATTERN_MAX_T) return false;
    return true;
}
static_assert(within_max(unprefixed_table) && within_max(cb_table) && within_max(ed_table) &&
              within_max(dd_table) && within_max(ddcb_table) &&
              int_vector.base_t + int_vector.tail_t <= M_PATTERN_MAX_T);
}  // namespace

const m_pattern_table z80_patterns_main = unprefixed_table;
const m_pattern_table z80_patterns_cb = cb_table;
const m_pattern_table z80_patterns_ed = ed_table;
const m_pattern_table z80_patterns_dd = dd_table;
const m_pattern_table z80_patterns_ddcb = ddcb_table;

const m_pattern& z80_int_pattern(uint8_t im) { return im == 2 ? int_vector : int_rst; }


namespace {
// The T-states of p's first k steps, starting at clk_total + `later`, with
// the contention they meet (registers as they are now, SP moved by `sp`).
uint32_t head_time(const z80_cpu* c, const m_pattern& p, int k, uint32_t later, int sp) {
    uint32_t plain = 0;
    for (int j = 0; j < k; j++)
        plain += p.step[j].t;
    if (!c->contend)
        return plain;
    m_pattern head = p;
    head.base = uint8_t(k);
    head.tail = 0;
    head.base_t = uint8_t(plain);
    head.uses = M_USES_OTHER;
    m_regs r;
    std::memcpy(r.reg, c->reg, sizeof r.reg);
    r.pc = c->PC, r.sp = uint16_t(c->SP + sp), r.i = c->I, r.r = c->R;
    uint32_t t = c->clk_total + later - c->contend_base;
    if (t >= c->contend_len) [[unlikely]] {
        const int64_t len = c->contend_len;
        const int64_t v = int64_t(int32_t(t)) % len;
        t = uint32_t(v < 0 ? v + len : v);
    }
    return plain + z80_pattern_delay(c, head, false, r, t);
}
}  // namespace

uint32_t z80_write_offset(const z80_cpu* c, uint16_t addr) {
    const m_pattern& p = c->accepting ? z80_int_pattern(c->im) : z80_pattern(c);
    const uint32_t later = c->accepting ? c->accept_t : 0;
    if (p.wr[0] == M_NO_WRITE) return later;
    int k = p.wr[0];
    int sp = 0;
    if (p.wr[1] != M_NO_WRITE) {
        // Two writes to neighbouring bytes: the address tells which. A push
        // has moved SP already.
        const m_step s = p.step[k];
        const bool push = s.addr == MA_SPM1 || s.addr == MA_SPM2;
        if (push) sp = 2;
        m_regs r;
        std::memcpy(r.reg, c->reg, sizeof r.reg);
        r.pc = c->PC, r.sp = uint16_t(c->SP + sp), r.i = c->I, r.r = c->R;
        const bool prefixed = c->inst[0] == 0xED || c->inst[0] == 0xDD || c->inst[0] == 0xFD;
        const uint16_t nn = prefixed ? uint16_t(c->inst[2] | c->inst[3] << 8) : uint16_t(c->inst[1] | c->inst[2] << 8);
        if (z80_timing_detail::step_addr(c, s.addr, r, nn) != addr) k = p.wr[1];
    }
    // At the write's own cycle, after the wait its contention adds.
    return later + head_time(c, p, k + 1, later, sp) - p.step[k].t;
}

uint32_t z80_io_offset(const z80_cpu* c) {
    const m_pattern& p = z80_pattern(c);
    int k = 0;
    while (k < p.base && p.step[k].addr < MA_IO_AN)
        k++;
    return head_time(c, p, k, 0, 0);
}

uint32_t z80_pattern_walk(const z80_cpu* c, const m_pattern& p, bool longer, const m_regs& r, uint32_t t) {
    using namespace z80_timing_detail;
    const uint8_t* table = c->contend;
    const uint8_t* b = c->inst;
    const bool prefixed = b[0] == 0xED || b[0] == 0xDD || b[0] == 0xFD;
    const uint16_t nn = prefixed ? uint16_t(b[2] | b[3] << 8) : uint16_t(b[1] | b[2] << 8);
    const uint32_t t0 = t;
    const int n = p.base + (longer ? p.tail : 0);
    // The opcode fetch first: every instruction's pattern starts with it.
    int k = 0;
    if (p.step[0].addr == MA_PC0) {
        if (contended(c, r.pc)) t += table[t];
        t += 4;
        k = 1;
    }
    for (; k < n; k++) {
        const m_step s = p.step[k];
        if (s.addr == MA_NONE) {
            t += s.t;
            continue;
        }
        const uint16_t a = step_addr(c, s.addr, r, nn);
        if (s.addr < MA_IO_AN) [[likely]] {
            if (contended(c, a)) t += table[t];
            t += s.t;
            continue;
        }
        // I/O: by the high byte (as an address) and by bit 0 of the port.
        const bool high = contended(c, a);
        if (!(a & 1)) {
            if (high) t += table[t];
            t += 1;
            t += table[t] + 3;
        } else if (high) {
            for (int j = 0; j < 4; j++)
                t += table[t] + 1;
        } else {
            t += 4;
        }
    }
    return t - t0 - p.base_t - (longer ? p.tail_t : 0);
}
