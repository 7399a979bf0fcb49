// Every operand pair of the eight accumulator operations (and INC/DEC of
// every value) against a reference written from signed and nibble
// arithmetic, in both modes. On the Z80 bits 5 and 3 are those of the
// result (of the operand for CP); in 8080 mode bits 5, 3 and 1 come through
// unchanged, AC of a subtraction is set when there is no borrow from bit 4
// and AC of ANA is bit 3 of the operands or-ed.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace {
struct ref_result {
    uint8_t a, f;
};

uint8_t sz(int v) { return uint8_t((v & 0x80) | ((v & 0xFF) == 0 ? 0x40 : 0)); }
uint8_t even(int v) {
    int bits = 0;
    for (int k = 0; k < 8; k++)
        bits += (v >> k) & 1;
    return bits % 2 == 0 ? 0x04 : 0;
}

// Z80 flag reference.
ref_result z80_ref(int op, int a, int x, int carry, uint8_t) {
    int r, h, v, c;
    switch (op) {
    case 0: case 1: {  // ADD ADC
        int ci = op == 1 ? carry : 0;
        r = a + x + ci;
        h = (a & 0xF) + (x & 0xF) + ci > 0xF;
        v = int8_t(a) + int8_t(x) + ci;
        v = v < -128 || v > 127;
        c = r > 0xFF;
        return {uint8_t(r), uint8_t((r & 0x28) | sz(r) | (h ? 0x10 : 0) | (v ? 0x04 : 0) | (c ? 1 : 0))};
    }
    case 2: case 3: case 7: {  // SUB SBC CP
        int ci = op == 3 ? carry : 0;
        r = a - x - ci;
        h = (a & 0xF) - (x & 0xF) - ci < 0;
        v = int8_t(a) - int8_t(x) - ci;
        v = v < -128 || v > 127;
        c = r < 0;
        uint8_t b53 = uint8_t((op == 7 ? x : r) & 0x28);
        uint8_t fl = uint8_t(b53 | sz(r) | (h ? 0x10 : 0) | (v ? 0x04 : 0) | 0x02 | (c ? 1 : 0));
        return {op == 7 ? uint8_t(a) : uint8_t(r), fl};
    }
    default: {
        r = op == 4 ? (a & x) : op == 5 ? (a ^ x) : (a | x);
        return {uint8_t(r), uint8_t((r & 0x28) | sz(r) | even(r) | (op == 4 ? 0x10 : 0))};
    }
    }
}

ref_result i8080_ref(int op, int a, int x, int carry, uint8_t f) {
    uint8_t keep = f & 0x2A;
    int ci = (op == 1 || op == 3) ? carry : 0;
    int r;
    uint8_t ac = 0, c = 0;
    if (op <= 1) {
        r = a + x + ci;
        ac = ((a ^ x ^ r) & 0x10);
        c = r > 0xFF;
    } else if (op <= 3 || op == 7) {
        r = a - x - ci;
        ac = (a & 0xF) - (x & 0xF) - ci >= 0 ? 0x10 : 0;
        c = r < 0;
    } else {
        r = op == 4 ? (a & x) : op == 5 ? (a ^ x) : (a | x);
        ac = op == 4 && ((a | x) & 0x08) ? 0x10 : 0;
    }
    uint8_t fl = uint8_t(keep | sz(r) | even(r) | ac | c);
    return {op == 7 ? uint8_t(a) : uint8_t(r), fl};
}
}  // namespace

TEST(AluSweep, AccumulatorOperations) {
    for (bool z80 : {true, false}) {
        test_machine t(z80);
        z80_cpu* c = t.cpu.get();
        for (int op = 0; op < 8; op++) {
            t.mem[0x8000] = uint8_t(0x80 | op << 3);  // op A,B
            int failures = 0;
            for (int a = 0; a < 256 && failures < 5; a++)
                for (int x = 0; x < 256; x++)
                    for (int carry = 0; carry < 2; carry++) {
                        uint8_t f = uint8_t((a & 0x28) | carry | (z80 ? 0 : 0x02));
                        c->PC = 0x8000, c->reg[REG_A] = uint8_t(a), c->reg[REG_B] = uint8_t(x), c->F = f;
                        t.step();
                        ref_result want = z80 ? z80_ref(op, a, x, carry, f) : i8080_ref(op, a, x, carry, f);
                        if (c->reg[REG_A] != want.a || c->F != want.f) {
                            ADD_FAILURE() << (z80 ? "Z80" : "8080") << " op " << op << " A=" << a << " x=" << x
                                          << " C=" << carry << ": got A=" << int(c->reg[REG_A])
                                          << " F=" << int(c->F) << ", want A=" << int(want.a)
                                          << " F=" << int(want.f);
                            failures++;
                        }
                    }
        }
    }
}

TEST(AluSweep, IncrementAndDecrement) {
    for (bool z80 : {true, false}) {
        test_machine t(z80);
        z80_cpu* c = t.cpu.get();
        for (int dec = 0; dec < 2; dec++) {
            t.mem[0x8000] = dec ? 0x3D : 0x3C;  // INC A / DEC A
            for (int v = 0; v < 256; v++)
                for (uint8_t f : {uint8_t(0x00), uint8_t(0xFF)}) {
                    if (!z80)
                        f = uint8_t((f & 0xD5) | 0x02);
                    c->PC = 0x8000, c->reg[REG_A] = uint8_t(v), c->F = f;
                    t.step();
                    int r = (v + (dec ? -1 : 1)) & 0xFF;
                    uint8_t h = dec ? ((v & 0xF) == 0 ? 0x10 : 0) : ((v & 0xF) == 0xF ? 0x10 : 0);
                    uint8_t want;
                    if (z80)
                        want = uint8_t((f & 0x01) | (r & 0x28) | sz(r) | h |
                                       ((dec ? v == 0x80 : v == 0x7F) ? 0x04 : 0) | (dec ? 0x02 : 0));
                    else  // DCR's AC: no borrow from bit 4
                        want = uint8_t((f & 0x2B) | sz(r) | (dec ? (h ^ 0x10) : h) | even(r));
                    EXPECT_EQ(c->reg[REG_A], r);
                    EXPECT_EQ(c->F, want) << (z80 ? "Z80" : "8080") << (dec ? " DEC " : " INC ") << v;
                }
        }
    }
}
