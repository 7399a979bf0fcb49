// The instruction cycle: reset, the countdown, interrupts and HALT, R, the
// hooks, pages and ports, bus order of stack writes, block repeats.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

TEST(Core, NewRecordRunsThe8080Set) {
    auto cpu = z80_new();
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->model, Z80_MODEL_8080);
    EXPECT_EQ(cpu->delay, 0u);
    EXPECT_EQ(cpu->clk_total, 0u);
    for (unsigned p = 0; p < 64; p++)
        EXPECT_EQ(cpu->rd_page[p], nullptr);
    z80_handler first[256];
    std::copy(std::begin(cpu->op_table), std::end(cpu->op_table), first);
    z80_set_model(cpu.get(), Z80_MODEL_Z80);
    EXPECT_EQ(cpu->model, Z80_MODEL_Z80);
    EXPECT_NE(cpu->op_table[0xCB], first[0xCB]);
    z80_set_model(cpu.get(), Z80_MODEL_8080);
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), cpu->op_table));
    z80_free(cpu);
    EXPECT_FALSE(cpu);
}

TEST(Core, ResetValuesAndTheSevenCycleStart) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    c->PC = 0x1234, c->SP = 1, c->IX = 2, c->IY = 3, c->F = 0xFF, c->f_alt = 0xFF, c->I = 9, c->R = 9;
    c->iff1 = c->iff2 = 1, c->im = 2, c->halted = 1, c->int_pending = 1, c->int_count = 5, c->int_line = 1;
    for (int k = 0; k < 8; k++)
        c->reg[k] = c->reg_alt[k] = 0xAA;
    c->clk_total = 100, c->insn_count = 50;
    z80_reset(c);
    EXPECT_EQ(c->PC | c->SP | c->IX | c->IY | c->I | c->R | c->iff1 | c->iff2 | c->im | c->halted, 0);
    EXPECT_EQ(c->F, 0x02);
    EXPECT_EQ(c->f_alt, 0x02);
    EXPECT_EQ(c->int_pending, 0);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(c->reg[k] | c->reg_alt[k], 0);
    // Left alone by reset.
    EXPECT_EQ(c->int_count, 5u);
    EXPECT_EQ(c->int_line, 1);
    EXPECT_EQ(c->clk_total, 100u);
    EXPECT_EQ(c->insn_count, 50u);

    t.load(0, {0x3E, 0x42});  // LD A,42
    for (int k = 0; k < 6; k++) {
        z80_clock(c, 1);
        EXPECT_EQ(c->insn_count, 50u) << k;
    }
    z80_clock(c, 1);
    EXPECT_EQ(c->insn_count, 51u);
    EXPECT_EQ(c->reg[REG_A], 0x42);
    EXPECT_EQ(c->delay, 7u);
    EXPECT_EQ(c->clk_total, 107u);
}

TEST(Core, CountdownCarriesAcrossCalls) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0, {0x01, 0x34, 0x12, 0x00, 0x00});  // LD BC,nn (10); NOP; NOP
    z80_clock(c, 7);                            // LD BC starts, owes 10
    EXPECT_EQ(c->insn_count, 1u);
    z80_clock(c, 9);  // still one cycle owed
    EXPECT_EQ(c->insn_count, 1u);
    EXPECT_EQ(c->delay, 1u);
    z80_clock(c, 1 + 4 + 2);  // NOP at cycle 10, NOP at 14
    EXPECT_EQ(c->insn_count, 3u);
    EXPECT_EQ(c->delay, 2u);
    EXPECT_EQ(c->clk_total, 23u);
}

namespace {
// Runs until insn_count moves (one instruction or one acceptance).
void next(test_machine& t) {
    uint32_t n = t.cpu->insn_count;
    while (t.cpu->insn_count == n)
        z80_clock(t.cpu.get(), 1);
}
}  // namespace

TEST(Core, EnableTakesEffectAfterTheNextInstruction) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0, {0xF3, 0xFB, 0x00, 0x00});  // DI; EI; NOP; NOP
    c->im = 1, c->iff1 = c->iff2 = 1, c->SP = 0x9000;
    z80_set_int(c, 1);
    z80_set_int(c, 0);  // the latch survives the falling line
    next(t);            // DI
    next(t);            // EI
    EXPECT_EQ(c->PC, 2);
    EXPECT_EQ(c->int_count, 0u);
    next(t);  // NOP, then the interrupt is accepted
    EXPECT_EQ(c->PC, 0x0038);
    EXPECT_EQ(c->int_count, 1u);
    EXPECT_EQ(c->int_pc, 3);
    EXPECT_EQ(c->insn_count, 4u);  // three instructions and the acceptance
    EXPECT_EQ(t.mem[0x8FFE], 0x03);
    EXPECT_EQ(t.mem[0x8FFF], 0x00);
    EXPECT_EQ(c->iff1 | c->iff2, 0);
    EXPECT_EQ(c->delay, 4u + 13u);  // the NOP and the acceptance

    // EI after EI: still no acceptance until one instruction after the last.
    test_machine e;
    e.load(0, {0xFB, 0xFB, 0x00, 0x00});
    e.cpu->im = 1, e.cpu->SP = 0x9000;
    e.cpu->int_pending = 1;
    next(e);
    next(e);
    EXPECT_EQ(e.cpu->int_count, 0u);
    next(e);
    EXPECT_EQ(e.cpu->int_count, 1u);
    EXPECT_EQ(e.cpu->int_pc, 3);

    // EI then DI: the latched request stays pending, never accepted.
    test_machine u;
    u.load(0, {0xFB, 0xF3, 0x00});
    u.cpu->im = 1;
    u.cpu->int_pending = 1;
    for (int k = 0; k < 3; k++)
        next(u);
    EXPECT_EQ(u.cpu->int_count, 0u);
    EXPECT_EQ(u.cpu->int_pending, 1);
    EXPECT_EQ(u.cpu->PC, 3);
}

TEST(Core, RequestWhileDisabledIsLost) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0, {0xFB, 0x00, 0x00});
    c->im = 1;
    z80_set_int(c, 1);
    EXPECT_EQ(c->int_line, 1);
    EXPECT_EQ(c->int_pending, 0);
    for (int k = 0; k < 3; k++)
        next(t);
    EXPECT_EQ(c->int_count, 0u);
    EXPECT_EQ(c->PC, 3);
}

TEST(Core, HaltWithInterruptsOffStaysHalted) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0, {0x76});
    z80_clock(c, 7);
    EXPECT_EQ(c->halted, 1);
    uint32_t insns = c->insn_count, reads = uint32_t(t.reads.size());
    for (int k = 0; k < 1000; k++)
        z80_clock(c, 1);
    EXPECT_EQ(c->insn_count, insns);
    EXPECT_EQ(t.reads.size(), reads);  // no fetches while halted
    EXPECT_EQ(c->clk_total, 1007u);
    EXPECT_EQ(c->PC, 1);     // past the HALT
    EXPECT_EQ(c->R, 123);    // the HALT and 250 no-op fetches of 4 cycles
    z80_set_int(c, 1);
    z80_clock(c, 100);
    EXPECT_EQ(c->halted, 1);
}

TEST(Core, InterruptWakesHaltAndReturnsPastIt) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0x8000, {0x76, 0x00});
    c->PC = 0x8000, c->SP = 0x9000, c->im = 1, c->iff1 = c->iff2 = 1;
    next(t);
    EXPECT_EQ(c->halted, 1);
    z80_clock(c, 50);
    z80_set_int(c, 1);
    next(t);
    EXPECT_EQ(c->halted, 0);
    EXPECT_EQ(c->PC, 0x0038);
    EXPECT_EQ(c->int_pc, 0x8001);
    EXPECT_EQ(t.mem[0x8FFE], 0x01);
    EXPECT_EQ(t.mem[0x8FFF], 0x80);
}

TEST(Core, Mode2VectorWrapsAtTheTopOfMemory) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0x8000, {0x00});
    t.mem[0xFFFF] = 0x34;
    t.mem[0x0000] = 0x12;
    c->PC = 0x8000, c->SP = 0x9000, c->im = 2, c->I = 0xFF, c->iff1 = c->iff2 = 1;
    c->int_pending = 1;
    uint8_t r = c->R;
    next(t);  // NOP and, at its end, the acceptance
    EXPECT_EQ(c->PC, 0x1234);
    EXPECT_EQ(c->R, r + 2);
    EXPECT_EQ(t.mem[0x8FFE], 0x01);
    EXPECT_EQ(t.mem[0x8FFF], 0x80);
}

TEST(Core, Mode0RunsTheBusByteAsRst38) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0x8000, {0x00, 0x00});
    c->PC = 0x8000, c->SP = 0x9000, c->im = 0, c->iff1 = c->iff2 = 1, c->int_pending = 1;
    uint32_t cycles = t.step();
    EXPECT_EQ(cycles, 4u + 13u);  // the NOP, then RST 38 from the idle bus
    EXPECT_EQ(c->PC, 0x0038);
    EXPECT_EQ(c->SP, 0x8FFE);
    EXPECT_EQ(t.mem[0x8FFE], 0x01);
    EXPECT_EQ(t.mem[0x8FFF], 0x80);
    EXPECT_EQ(c->int_pending, 0);
    EXPECT_EQ(c->int_count, 1u);
    EXPECT_EQ(c->insn_count, 2u);
    EXPECT_EQ(c->iff1, 0);
}

TEST(Core, RefreshKeepsBit7) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0, {0xED, 0x4F, 0x00});  // LD R,A; NOP
    c->reg[REG_A] = 0xFF;
    t.step();
    EXPECT_EQ(c->R, 0xFF);
    t.step();
    EXPECT_EQ(c->R, 0x80);
}

namespace {
struct hook_log {
    std::vector<uint8_t> undef, rst;
    int result = 0;
    z80_cpu* cpu = nullptr;
};
int on_undef(void* ext, uint8_t op) {
    auto* h = static_cast<hook_log*>(ext);
    h->undef.push_back(op);
    if (h->result) {
        h->cpu->PC = uint16_t(h->cpu->PC + 2);
        h->cpu->delay += 99;
    }
    return h->result;
}
int on_rst(void* ext, uint8_t op) {
    auto* h = static_cast<hook_log*>(ext);
    h->rst.push_back(op);
    return h->result;
}
}  // namespace

TEST(Core, UndefinedHookDecides) {
    struct row {
        const char* name;
        bool z80;
        std::vector<uint8_t> code;
        uint8_t reported;
    };
    const row rows[] = {
        {"8080 CB", false, {0xCB, 0x00}, 0xCB}, {"8080 08", false, {0x08, 0x00}, 0x08},
        {"8080 DD", false, {0xDD, 0x00}, 0xDD}, {"8080 ED", false, {0xED, 0x00}, 0xED},
    };
    for (const row& r : rows)
        for (int result : {0, 1}) {
            test_machine t(r.z80);
            hook_log h;
            h.result = result;
            h.cpu = t.cpu.get();
            z80_set_hooks(t.cpu.get(), &h, on_undef, on_rst);
            t.load(0x8000, r.code);
            t.cpu->PC = 0x8000;
            uint32_t cycles = t.step();
            ASSERT_EQ(h.undef.size(), 1u) << r.name;
            EXPECT_EQ(h.undef[0], r.reported) << r.name;
            EXPECT_EQ(t.cpu->PC, result ? 0x8002 : 0x8001) << r.name;
            EXPECT_EQ(cycles, result ? 99u : 4u) << r.name;
        }
}

TEST(Core, EdNoOpAndDroppedPrefix) {
    test_machine t;
    t.load(0x8000, {0xED, 0x00, 0xDD, 0xDD, 0x21, 0x34, 0x12});
    t.cpu->PC = 0x8000;
    EXPECT_EQ(t.step(), 8u);  // ED 00: a no-op of two bytes
    EXPECT_EQ(t.cpu->PC, 0x8002);
    EXPECT_EQ(t.step(), 4u);  // DD before DD
    EXPECT_EQ(t.step(), 14u);
    EXPECT_EQ(t.cpu->IX, 0x1234);
}

TEST(Core, RstHook) {
    for (int result : {0, 1}) {
        test_machine t;
        hook_log h;
        h.result = result;
        z80_set_hooks(t.cpu.get(), &h, on_undef, on_rst);
        t.load(0x8000, {0xDF});  // RST 18
        t.cpu->PC = 0x8000, t.cpu->SP = 0x9000;
        EXPECT_EQ(t.step(), 11u);
        ASSERT_EQ(h.rst.size(), 1u);
        EXPECT_EQ(h.rst[0], 0xDF);
        EXPECT_EQ(t.cpu->PC, result ? 0x8001 : 0x0018);
        EXPECT_EQ(t.cpu->SP, result ? 0x9000 : 0x8FFE);
    }
}

TEST(Core, MappedPagesBypassTheCallbacks) {
    test_machine t;
    std::vector<uint8_t> page(1024, 0);
    page[0x10] = 0x3E;  // LD A,77 at 0x4010 in the page only
    page[0x11] = 0x77;
    page[0x12] = 0x32;  // LD (4020),A
    page[0x13] = 0x20;
    page[0x14] = 0x40;
    z80_map_page(t.cpu.get(), 0x10, page.data(), nullptr);
    t.cpu->PC = 0x4010;
    t.reads.clear();
    t.step();
    t.step();
    EXPECT_TRUE(t.reads.empty());
    EXPECT_EQ(t.cpu->reg[REG_A], 0x77);
    EXPECT_EQ(t.mem[0x4020], 0x77);  // the write went to the callback
    EXPECT_EQ(page[0x20], 0);
    z80_map_page(t.cpu.get(), 0x10, page.data(), page.data());
    t.cpu->PC = 0x4012;
    t.step();
    EXPECT_EQ(page[0x20], 0x77);
    z80_map_page(t.cpu.get(), 64, page.data(), page.data());  // ignored
}

TEST(Core, PortsCarryTheFullAddress) {
    test_machine t;
    t.load(0x8000, {0xDB, 0xFE, 0xD3, 0xFE, 0xED, 0xA3});  // IN A,(FE); OUT (FE),A; OUTI
    t.cpu->PC = 0x8000;
    t.cpu->reg[REG_A] = 0x7F;
    t.port_value = 0xBF;
    t.step();
    ASSERT_EQ(t.ins.size(), 1u);
    EXPECT_EQ(t.ins[0], 0x7FFE);
    EXPECT_EQ(t.cpu->reg[REG_A], 0xBF);
    t.step();
    ASSERT_EQ(t.outs.size(), 1u);
    EXPECT_EQ(t.outs[0].first, 0xBFFE);  // A on the high byte
    t.set_bc(0x1234);
    t.set_hl(0x9000);
    t.mem[0x9000] = 0x66;
    t.step();
    ASSERT_EQ(t.outs.size(), 2u);
    EXPECT_EQ(t.outs[1], std::make_pair(uint16_t(0x1134), uint8_t(0x66)));  // B after the decrement
    EXPECT_EQ(t.cpu->reg[REG_B], 0x11);

    test_machine bare(true, false);
    bare.load(0, {0xDB, 0x00, 0xED, 0x78, 0xD3, 0x00});
    bare.cpu->reg[REG_A] = 0x55;
    bare.step();
    EXPECT_EQ(bare.cpu->reg[REG_A], 0);
    bare.cpu->reg[REG_A] = 0x55;
    bare.step();
    EXPECT_EQ(bare.cpu->reg[REG_A], 0);
    bare.step();  // output vanishes
}

TEST(Core, StackWriteOrder) {
    struct row {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const row rows[] = {
        {"PUSH BC high first", {0xC5}, {{0x8FFF, 0x12}, {0x8FFE, 0x34}}},
        {"PUSH AF high first", {0xF5}, {{0x8FFF, 0x56}, {0x8FFE, 0x78}}},
        {"CALL low first", {0xCD, 0x00, 0x00}, {{0x8FFE, 0x03}, {0x8FFF, 0x80}}},
        {"RST low first", {0xC7}, {{0x8FFE, 0x01}, {0x8FFF, 0x80}}},
        {"PUSH IX low first", {0xDD, 0xE5}, {{0x8FFE, 0xBC}, {0x8FFF, 0x9A}}},
        {"EX (SP),HL interleaved", {0xE3}, {{0x9000, 0x78}, {0x9001, 0x56}}},
    };
    for (const row& r : rows) {
        test_machine t;
        t.load(0x8000, r.code);
        z80_cpu* c = t.cpu.get();
        c->PC = 0x8000, c->SP = 0x9000, c->IX = 0x9ABC;
        t.set_bc(0x1234);
        t.set_hl(0x5678);
        c->reg[REG_A] = 0x56, c->F = 0x78;
        t.log_writes = true;
        t.step();
        EXPECT_EQ(t.writes, r.writes) << r.name;
    }
}

TEST(Core, LdirWithZeroCountCopies64K) {
    test_machine t;
    t.load(0x8000, {0xED, 0xB0});
    t.cpu->PC = 0x8000;
    t.set_hl(0x9000);
    t.set_de(0x9000);
    t.set_bc(0);
    t.log_writes = true;
    uint32_t cycles = 0;
    while (t.cpu->PC == 0x8000)
        cycles += t.step();
    EXPECT_EQ(t.writes.size(), 65536u);
    EXPECT_EQ(cycles, 65535u * 21 + 16);
    EXPECT_EQ(t.cpu->insn_count, 65536u);
    EXPECT_EQ(t.cpu->R, 65536 * 2 % 128);
}

TEST(Core, InterruptBetweenBlockRounds) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    t.load(0x8000, {0xED, 0xB0});
    c->PC = 0x8000, c->SP = 0xF000, c->im = 1, c->iff1 = c->iff2 = 1;
    t.set_hl(0x9000), t.set_de(0xA000), t.set_bc(3);
    t.step();
    z80_set_int(c, 1);
    t.step();
    EXPECT_EQ(c->PC, 0x0038);
    EXPECT_EQ(t.bc(), 1);
    EXPECT_EQ(t.mem[0xEFFE], 0x00);  // returns to the LDIR itself
    EXPECT_EQ(t.mem[0xEFFF], 0x80);
}
