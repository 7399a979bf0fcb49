// Bus cycles inside instructions: the M-cycle patterns add up to the cycle
// counts of every opcode, and with a contention table the CPU adds the
// delays its accesses meet at their T-states (the 48K ULA's 6,5,4,3,2,1,0,0
// pattern from T-state 14335, 128 T-states of each of 192 lines, on
// 0x4000-0x7FFF).
#include <gtest/gtest.h>

#include <vector>

#include "cpu/z80_cycles.h"
#include "cpu/z80_timing.h"
#include "cpu_fixture.h"

namespace {
uint32_t steps_total(const m_pattern& p, bool longer) {
    uint32_t t = 0;
    for (int k = 0; k < p.base + (longer ? p.tail : 0); k++)
        t += p.step[k].t;
    return t;
}

// The pattern of the bytes given, as the CPU picks it after running them.
const m_pattern& pattern_of(std::vector<uint8_t> bytes) {
    static test_machine t;
    bytes.resize(4, 0);
    for (int k = 0; k < 4; k++)
        t.cpu->inst[k] = bytes[k];
    return z80_pattern(t.cpu.get());
}

std::vector<uint8_t> ula_table() {
    std::vector<uint8_t> t(69888 + Z80_CONTEND_PAD, 0);
    const uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    for (int line = 0; line < 192; line++)
        for (int k = 0; k < 128; k++)
            t[14335 + line * 224 + k] = pattern[k % 8];
    return t;
}
constexpr uint64_t CONTENDED_PAGES = 0xFFFFull << 16;  // 0x4000-0x7FFF
}  // namespace

TEST(Contention, PatternsMatchTheCycleCounts) {
    using namespace z80_cycles;
    for (int op = 0; op < 256; op++) {
        if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)
            continue;
        const m_pattern& p = pattern_of({uint8_t(op)});
        EXPECT_EQ(steps_total(p, false), cyc_not(z80[op]) ? cyc_not(z80[op]) : z80[op]) << std::hex << op;
        EXPECT_EQ(steps_total(p, true), cyc_taken(z80[op])) << std::hex << op;
    }
    for (int op = 0; op < 256; op++) {
        EXPECT_EQ(steps_total(pattern_of({0xCB, uint8_t(op)}), true), cb(op)) << "CB " << std::hex << op;
        const m_pattern& e = pattern_of({0xED, uint8_t(op)});
        EXPECT_EQ(steps_total(e, false), cyc_not(ed[op]) ? cyc_not(ed[op]) : ed[op]) << "ED " << std::hex << op;
        EXPECT_EQ(steps_total(e, true), cyc_taken(ed[op])) << "ED " << std::hex << op;
        EXPECT_EQ(steps_total(pattern_of({0xDD, 0xCB, 0, uint8_t(op)}), true), ddcb(op)) << "DDCB " << std::hex << op;
        if (op == 0xCB)
            continue;
        const uint32_t want = dd[op] == U || op == 0xDD || op == 0xFD ? 4 : dd[op];
        EXPECT_EQ(steps_total(pattern_of({0xFD, uint8_t(op)}), true), want) << "FD " << std::hex << op;
    }
}

// One instruction at 0x8000 (or where pc says) starting at frame T-state t:
// the cycles it takes with the ULA's contention.
TEST(Contention, DelaysAtTheirTStates) {
    struct row {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t pc, hl, sp;
        uint8_t a;
        uint32_t t;
        uint32_t cycles;
    };
    const row rows[] = {
        {"NOP outside contended memory", {0x00}, 0x8000, 0, 0xF000, 0, 14335, 4},
        {"NOP in contended memory at 14335", {0x00}, 0x4000, 0, 0xF000, 0, 14335, 10},
        {"NOP at 14341 (delay 0)", {0x00}, 0x4000, 0, 0xF000, 0, 14341, 4},
        {"NOP at 14334 (before the screen)", {0x00}, 0x4000, 0, 0xF000, 0, 14334, 4},
        {"NOP at the end of line 0's fetch", {0x00}, 0x4000, 0, 0xF000, 0, 14335 + 128, 4},
        {"NOP on line 1", {0x00}, 0x4000, 0, 0xF000, 0, 14335 + 224 + 1, 9},
        {"LD A,(HL): read at 14339", {0x7E}, 0x8000, 0x4000, 0xF000, 0, 14335, 7 + 2},
        {"LD A,(HL) both contended", {0x7E}, 0x4000, 0x4100, 0xF000, 0, 14335, 6 + 4 + 4 + 3},
        {"INC (HL): read, internal, write", {0x34}, 0x8000, 0x4000, 0xF000, 0, 14331, 4 + 6 + 3 + 5 + 1 + 0 + 3},
        {"PUSH BC into contended stack", {0xC5}, 0x8000, 0, 0x4002, 0, 14330, 4 + 1 + 6 + 3 + 5 + 3},
        {"OUT (FE),A with A=00: N1 C3", {0xD3, 0xFE}, 0x8000, 0, 0xF000, 0x00, 14328, 4 + 3 + 1 + 5 + 3},
        {"OUT (FF),A with A=40: C1 x4", {0xD3, 0xFF}, 0x8000, 0, 0xF000, 0x40, 14328, 7 + (6 + 1) + (0 + 1) + (6 + 1) + (0 + 1)},
        {"OUT (FF),A with A=00: N4", {0xD3, 0xFF}, 0x8000, 0, 0xF000, 0x00, 14328, 11},
    };
    std::vector<uint8_t> table = ula_table();
    for (const row& r : rows) {
        test_machine t;
        z80_cpu* c = t.cpu.get();
        t.load(r.pc, r.code);
        c->PC = r.pc, c->SP = r.sp, c->reg[REG_A] = r.a;
        t.set_hl(r.hl);
        t.mem[r.hl] = 0;
        z80_set_contention(c, table.data(), 69888, CONTENDED_PAGES);
        c->contend_base = c->clk_total - r.t;
        EXPECT_EQ(t.step(), r.cycles) << r.name;
    }
}

// Interrupt acceptance pushes onto a contended stack; without a table the
// same code runs at its plain counts.
TEST(Contention, InterruptAndTheUncontendedCase) {
    std::vector<uint8_t> table = ula_table();
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0x8000, {0x00});
    c->PC = 0x8000, c->SP = 0x4002, c->im = 1, c->iff1 = c->iff2 = 1, c->int_pending = 1;
    z80_set_contention(c, table.data(), 69888, CONTENDED_PAGES);
    c->contend_base = c->clk_total - (14335 - 11);
    // NOP 4, acknowledge 7 (to 14335), pushes at 14335 (+6) and 14344 (+5).
    EXPECT_EQ(t.step(), 4u + 7 + 6 + 3 + 5 + 3);
    EXPECT_EQ(c->PC, 0x0038);

    // Mode 2 with its vector in contended memory: pushes to an uncontended
    // stack, the vector read at 14335 (+6) and its second byte at 14344 (+5).
    t.load(0x8000, {0x00});
    c->PC = 0x8000, c->SP = 0x9000, c->im = 2, c->I = 0x40, c->iff1 = c->iff2 = 1, c->int_pending = 1;
    t.mem[0x40FF] = 0x34, t.mem[0x4100] = 0x12;
    c->contend_base = c->clk_total - (14335 - 17);
    EXPECT_EQ(t.step(), 4u + 7 + 6 + 6 + 3 + 5 + 3);
    EXPECT_EQ(c->PC, 0x1234);

    z80_set_contention(c, nullptr, 0, 0);
    c->PC = 0x4000;
    t.mem[0x4000] = 0x00;
    EXPECT_EQ(t.step(), 4u);
}

// The delay-free stretches the CPU skips the walk in give the same delays
// as walking every step, at every T-state of the frame, for accesses to
// contended and uncontended memory and I/O.
TEST(Contention, SkippingDelayFreeStretchesChangesNoDelay) {
    std::vector<uint8_t> table = ula_table();
    test_machine t;
    z80_cpu* c = t.cpu.get();
    z80_set_contention(c, table.data(), 69888, CONTENDED_PAGES);
    ASSERT_TRUE(c->contend_free);
    m_regs r{};
    r.pc = 0x4000, r.sp = 0x4100, r.i = 0x40;
    r.reg[REG_H] = 0x40, r.reg[REG_D] = 0x80, r.reg[REG_B] = 0x40, r.reg[REG_C] = 0xFE, r.reg[REG_A] = 0x40;
    const std::vector<std::vector<uint8_t>> codes = {
        {0xED, 0xB0}, {0x7E}, {0xD3, 0xFE}, {0xDD, 0xCB, 0x01, 0x06}, {0xE3}, {0xCD, 0x00, 0x40}, {0x00}};
    for (const auto& code : codes) {
        for (int k = 0; k < 4; k++) c->inst[k] = k < int(code.size()) ? code[k] : 0;
        const m_pattern& p = z80_pattern(c);
        for (bool longer : {false, true}) {
            std::vector<uint32_t> skipping(69888);
            for (uint32_t at = 0; at < 69888; at++) skipping[at] = z80_pattern_delay(c, p, longer, r, at);
            auto free = std::move(c->contend_free);
            for (uint32_t at = 0; at < 69888; at++)
                ASSERT_EQ(skipping[at], z80_pattern_delay(c, p, longer, r, at))
                    << std::hex << int(code[0]) << " at " << std::dec << at << " longer " << longer;
            c->contend_free = std::move(free);
        }
    }
}
