// Cycle count, length and R increment of every opcode of every group, in
// both modes. Each opcode runs twice, once with conditions and counters set
// so that jumps are taken / loops go on and once so that they are not; the
// two counts must be exactly the expected set. Lengths are checked against
// both the PC advance and the disassembler.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "cpu/z80_disasm.h"
#include "cpu_fixture.h"

namespace {
struct cyc {
    int taken, not_taken;  // equal for unconditional instructions; 0 for a prefix
    constexpr cyc(int c = 0) : taken(c), not_taken(c) {}
    constexpr cyc(int t, int n) : taken(t), not_taken(n) {}
};
constexpr cyc C(int t, int n) { return cyc(t, n); }
constexpr cyc X{};  // prefix byte or undefined

const cyc z80_grid[256] = {
    4, 10, 7, 6, 4, 4, 7, 4, 4, 11, 7, 6, 4, 4, 7, 4,  // 0x
    C(13, 8), 10, 7, 6, 4, 4, 7, 4, 12, 11, 7, 6, 4, 4, 7, 4,  // 1x
    C(12, 7), 10, 16, 6, 4, 4, 7, 4, C(12, 7), 11, 16, 6, 4, 4, 7, 4,  // 2x
    C(12, 7), 10, 13, 6, 11, 11, 10, 4, C(12, 7), 11, 13, 6, 4, 4, 7, 4,  // 3x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 4x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 5x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 6x
    7, 7, 7, 7, 7, 7, 4, 7, 4, 4, 4, 4, 4, 4, 7, 4,  // 7x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 8x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 9x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // Ax
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // Bx
    C(11, 5), 10, 10, 10, C(17, 10), 11, 7, 11, C(11, 5), 10, 10, X, C(17, 10), 17, 7, 11,  // Cx
    C(11, 5), 10, 10, 11, C(17, 10), 11, 7, 11, C(11, 5), 4, 10, 11, C(17, 10), X, 7, 11,  // Dx
    C(11, 5), 10, 10, 19, C(17, 10), 11, 7, 11, C(11, 5), 4, 10, 4, C(17, 10), X, 7, 11,  // Ex
    C(11, 5), 10, 10, 4, C(17, 10), 11, 7, 11, C(11, 5), 6, 10, 4, C(17, 10), X, 7, 11,  // Fx
};

const cyc i8080_grid[256] = {
    4, 10, 7, 5, 5, 5, 7, 4, X, 10, 7, 5, 5, 5, 7, 4,  // 0x
    X, 10, 7, 5, 5, 5, 7, 4, X, 10, 7, 5, 5, 5, 7, 4,  // 1x
    X, 10, 16, 5, 5, 5, 7, 4, X, 10, 16, 5, 5, 5, 7, 4,  // 2x
    X, 10, 13, 5, 10, 10, 10, 4, X, 10, 13, 5, 5, 5, 7, 4,  // 3x
    5, 5, 5, 5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 7, 5,  // 4x
    5, 5, 5, 5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 7, 5,  // 5x
    5, 5, 5, 5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 7, 5,  // 6x
    7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 5, 5, 5, 5, 7, 5,  // 7x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 8x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // 9x
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // Ax
    4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4,  // Bx
    C(11, 5), 10, 10, 10, C(17, 11), 11, 7, 11, C(11, 5), 10, 10, X, C(17, 11), 17, 7, 11,  // Cx
    C(11, 5), 10, 10, 10, C(17, 11), 11, 7, 11, C(11, 5), X, 10, 10, C(17, 11), X, 7, 11,  // Dx
    C(11, 5), 10, 10, 18, C(17, 11), 11, 7, 11, C(11, 5), 5, 10, 4, C(17, 11), X, 7, 11,  // Ex
    C(11, 5), 10, 10, 4, C(17, 11), 11, 7, 11, C(11, 5), 5, 10, 4, C(17, 11), X, 7, 11,  // Fx
};

// Second bytes as listed: hex values separated by blanks, "a–b" ranges.
std::set<int> byte_list(const std::string& text) {
    std::set<int> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t dash = word.find("–");
        int lo = std::stoi(word.substr(0, dash), nullptr, 16);
        int hi = dash == std::string::npos ? lo : std::stoi(word.substr(dash + 3), nullptr, 16);
        for (int k = lo; k <= hi; k++)
            out.insert(k);
    }
    return out;
}

struct group_row {
    const char* bytes;
    cyc cycles;
    int length;  // 0: a jump
};
const group_row ed_rows[] = {
    {"40 48 50 58 60 68 78", 12, 2}, {"70", 12, 2},
    {"41 49 51 59 61 69 79", 12, 2}, {"71", 12, 2},
    {"42 52 62 72", 15, 2},          {"4A 5A 6A 7A", 15, 2},
    {"43 53 63 73", 20, 4},          {"4B 5B 6B 7B", 20, 4},
    {"44 4C 54 5C 64 6C 74 7C", 8, 2}, {"45 55 5D 65 6D 75 7D", 14, 0},
    {"4D", 14, 0},                   {"46 4E 56 5E 66 6E 76 7E", 8, 2},
    {"47 4F 57 5F", 9, 2},           {"67 6F", 18, 2},
    {"A0 A8 A1 A9 A2 AA A3 AB", 16, 2},
    {"B0 B8 B1 B9 B2 BA B3 BB", C(21, 16), 2},
};
const group_row dd_rows[] = {
    {"09 19 29 39", 15, 2}, {"21", 14, 4}, {"22", 20, 4}, {"2A", 20, 4}, {"23 2B", 10, 2},
    {"24 25 2C 2D", 8, 2},  {"26 2E", 11, 3}, {"34 35", 23, 3}, {"36", 19, 4},
    {"44 45 4C 4D 54 55 5C 5D 7C 7D", 8, 2}, {"60–65 67", 8, 2}, {"68–6D 6F", 8, 2},
    {"46 4E 56 5E 66 6E 7E", 19, 3}, {"70–75 77", 19, 3},
    {"84 85 8C 8D 94 95 9C 9D A4 A5 AC AD B4 B5 BC BD", 8, 2}, {"86 8E 96 9E A6 AE B6 BE", 19, 3},
    {"E1", 14, 2}, {"E5", 15, 2}, {"E3", 23, 2}, {"E9", 8, 0}, {"F9", 10, 2},
};

struct expectation {
    cyc cycles;
    int length;     // PC advance when not jumping; 0: jumps
    int r_steps;    // R increments
    bool defined;
};

// A byte no row lists: an ED no-op (8 cycles, two bytes) or, after DD and
// FD, the prefix alone (4 cycles, one byte, one R step).
expectation lookup(const group_row* rows, size_t n, int op, int r_steps, expectation none) {
    for (size_t k = 0; k < n; k++)
        if (byte_list(rows[k].bytes).count(op))
            return {rows[k].cycles, rows[k].length, r_steps, true};
    return none;
}

// Runs bytes at 0x8000 in two set-ups and checks the counts, PC advance, R
// and the disassembled length.
void check(bool z80, std::vector<uint8_t> code, const expectation& e, const std::string& name) {
    std::set<int> seen;
    for (int run = 0; run < 2; run++) {
        test_machine t(z80);
        t.load(0x8000, code);
        z80_cpu* c = t.cpu.get();
        c->PC = 0x8000;
        c->SP = 0xF000;
        c->F = run ? 0xFF : 0x00;
        c->reg[REG_A] = 0x55;
        t.set_bc(run ? 0x0101 : 0x0001);
        t.set_de(0xA000);
        t.set_hl(0x9000);
        c->IX = c->IY = 0x9100;
        uint32_t cycles = t.step();
        seen.insert(int(cycles));
        if (code[0] != 0xED || code[1] != 0x4F) {  // LD R,A loads R itself
            EXPECT_EQ(c->R, e.r_steps) << name;
        }
        bool repeating = e.cycles.taken == 21 && cycles == 21;
        bool conditional_not_taken = e.cycles.taken != e.cycles.not_taken && int(cycles) == e.cycles.not_taken;
        if (repeating) {
            EXPECT_EQ(c->PC, 0x8000) << name << " repeating";
        } else if (e.length && (e.cycles.taken == e.cycles.not_taken || conditional_not_taken || e.cycles.taken == 21)) {
            EXPECT_EQ(c->PC, 0x8000 + e.length) << name;
        }
        if (e.length) {
            dis_record rec;
            z80_disasm(c, &rec, 0x8000);
            EXPECT_EQ(rec.len, uint32_t(e.length)) << name << " disassembled";
        }
    }
    std::set<int> want{e.cycles.taken, e.cycles.not_taken};
    EXPECT_EQ(seen, want) << name;
}

std::string hex(std::vector<uint8_t> code) {
    std::string s;
    char b[4];
    for (uint8_t v : code) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

// Unconditional jumps, calls and returns leave PC elsewhere: their length
// is only checked by the disassembler.
bool jumps(int op) {
    return op == 0xC3 || op == 0xC9 || op == 0xCD || op == 0xE9 || (op & 0xC7) == 0xC7 || (op & 0xC7) == 0xC2 ||
           op == 0x18;
}
int unprefixed_length(int op) {
    static const int len[256] = {
        1, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 0x
        2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 1x
        2, 3, 3, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 2x
        2, 3, 3, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 3x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 8x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ax
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Bx
        1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 1, 3, 3, 2, 1,  // Cx
        1, 1, 3, 2, 3, 1, 2, 1, 1, 1, 3, 2, 3, 1, 2, 1,  // Dx
        1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,  // Ex
        1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,  // Fx
    };
    return len[op];
}
}  // namespace

TEST(Cycles, UnprefixedZ80) {
    for (int op = 0; op < 256; op++) {
        if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)
            continue;
        int len = jumps(op) ? 0 : unprefixed_length(op);
        check(true, {uint8_t(op), 0, 0, 0}, {z80_grid[op], len, 1, true}, "Z80 " + hex({uint8_t(op)}));
    }
}

TEST(Cycles, Unprefixed8080) {
    for (int op = 0; op < 256; op++) {
        bool undefined = i8080_grid[op].taken == 0;
        int len = undefined ? 1 : jumps(op) ? 0 : unprefixed_length(op);
        check(false, {uint8_t(op), 0, 0, 0}, {undefined ? cyc(4) : i8080_grid[op], len, 1, true},
              "8080 " + hex({uint8_t(op)}));
    }
}

TEST(Cycles, CB) {
    for (int op = 0; op < 256; op++) {
        bool mem = (op & 7) == 6;
        int c = (op >> 6) == 1 ? (mem ? 12 : 8) : (mem ? 15 : 8);
        check(true, {0xCB, uint8_t(op), 0, 0}, {c, 2, 2, true}, hex({0xCB, uint8_t(op)}));
    }
}

TEST(Cycles, ED) {
    for (int op = 0; op < 256; op++)
        check(true, {0xED, uint8_t(op), 0, 0}, lookup(ed_rows, std::size(ed_rows), op, 2, {cyc(8), 2, 2, true}),
              hex({0xED, uint8_t(op)}));
}

TEST(Cycles, DDandFD) {
    for (uint8_t prefix : {0xDD, 0xFD})
        for (int op = 0; op < 256; op++) {
            if (op == 0xCB)
                continue;
            check(true, {prefix, uint8_t(op), 0, 0},
                  lookup(dd_rows, std::size(dd_rows), op, 2, {cyc(4), 1, 1, true}), hex({prefix, uint8_t(op)}));
        }
}

TEST(Cycles, DDCBandFDCB) {
    for (uint8_t prefix : {0xDD, 0xFD})
        for (int op = 0; op < 256; op++) {
            expectation e{cyc((op >> 6) == 1 ? 20 : 23), 4, 2, true};
            check(true, {prefix, 0xCB, 0x00, uint8_t(op)}, e, hex({prefix, 0xCB, 0x00, uint8_t(op)}));
        }
}
