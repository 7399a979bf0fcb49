// The assembled workout program run to completion the way the machine
// drives the CPU: one z80_clock(cpu, 1) per cycle and an interrupt pulse
// every 10000 cycles. Results are found through the assembler's symbols.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cpu_fixture.h"

#ifdef ZX_CPU_ASM_DIR
namespace {
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// "name EQU 08000H" lines.
std::map<std::string, uint16_t> read_symbols(const std::string& path) {
    std::map<std::string, uint16_t> out;
    std::ifstream in(path);
    std::string name, equ, value;
    while (in >> name >> equ >> value)
        out[name] = uint16_t(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    return out;
}

struct run_result {
    test_machine t;
    std::map<std::string, uint16_t> sym;
    uint16_t word(const char* name) const {
        uint16_t a = sym.at(name);
        return uint16_t(t.mem[a] | t.mem[uint16_t(a + 1)] << 8);
    }
    uint8_t byte(const char* name) const { return t.mem[sym.at(name)]; }
};

void run_workout(run_result& r, bool paged) {
    std::string dir = ZX_CPU_ASM_DIR;
    std::vector<uint8_t> code = read_file(dir + "/workout.bin");
    r.sym = read_symbols(dir + "/workout.sym");
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(r.sym.count("start"));
    r.t.load(0x8000, code);
    if (paged)
        r.t.map_all();
    z80_cpu* c = r.t.cpu.get();
    c->PC = 0x8000;
    while (!(c->halted && !c->iff1) && c->clk_total < 100000) {
        if (c->clk_total % 10000 == 0) {
            z80_set_int(c, 1);
            z80_set_int(c, 0);
        }
        z80_clock(c, 1);
    }
}
}  // namespace

class Workout : public testing::TestWithParam<bool> {};

TEST_P(Workout, RunsToItsKnownEnd) {
    run_result r;
    run_workout(r, GetParam());
    const z80_cpu* c = r.t.cpu.get();
    EXPECT_EQ(r.word("res_sum"), 5050);
    EXPECT_EQ(r.word("res_mul"), 143);
    EXPECT_EQ(r.byte("res_bcd"), 0x47);
    EXPECT_EQ(r.word("res_pos"), r.sym.at("buf") + 6);
    for (int k = 0; k < 10; k++) {
        EXPECT_EQ(r.t.mem[r.sym.at("buf") + k], "HELLOXWRLD"[k]);
        EXPECT_EQ(r.t.mem[r.sym.at("buf2") + k], "HELLOXWRLD"[k]);
    }
    EXPECT_EQ(r.word("res_fact"), 120);
    EXPECT_EQ(r.word("res_ix"), 0x03E8);
    EXPECT_EQ(r.byte("ticks"), 3);
    EXPECT_EQ(r.byte("res_done"), 3);

    EXPECT_EQ(c->reg[REG_A], 3);
    EXPECT_EQ(r.t.hl(), 999);
    EXPECT_EQ(r.t.de(), 1);
    EXPECT_EQ(r.t.bc(), 0);
    EXPECT_EQ(c->IX, r.sym.at("res_ix"));
    EXPECT_EQ(c->SP, 0xF000);
    EXPECT_EQ(c->PC, r.sym.at("mul8"));  // past the final HALT
    EXPECT_EQ(c->I, 0x81);
    EXPECT_EQ(c->im, 2);
    EXPECT_EQ(c->int_count, 3u);
    EXPECT_EQ(c->int_pc, r.sym.at("wait") + 1);
    // The third interrupt arrives at cycle 30000 during the HALT's no-op
    // fetches and is taken at the end of the one in progress (cycle 30002):
    // IM 2 acceptance 19 + ISR 69 + 27 + DI 4 + store 13, then the final
    // HALT starts in cycle 30134.
    EXPECT_EQ(c->clk_total, 30135u);
    EXPECT_EQ(c->insn_count, 518u);
}

INSTANTIATE_TEST_SUITE_P(Memory, Workout, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Pages" : "Callbacks"; });
// Interrupt acceptance from HALT in modes 0, 1 and 2: the request is taken
// at the end of the no-op fetch in progress (the HALT's fetches start 15,
// 19, 23 ... cycles after the marker OUT), then mode 0 (RST 38h from the
// idle bus) and mode 1 take 13 cycles and mode 2 takes 19; the address
// pushed is the one after the HALT.
TEST(Programs, InterruptAcceptanceFromHalt) {
    struct probe {
        test_machine* t;
        uint32_t marker = 0;
        std::vector<uint32_t> isr_start;
        std::vector<uint16_t> pushed;
    } p;
    test_machine t;
    p.t = &t;
    std::string dir = ZX_CPU_ASM_DIR;
    std::vector<uint8_t> code = read_file(dir + "/int_timing.bin");
    auto sym = read_symbols(dir + "/int_timing.sym");
    ASSERT_FALSE(code.empty());
    t.load(0x8000, code);
    z80_cpu* c = t.cpu.get();
    z80_set_ports(c, nullptr, nullptr, &p, [](void* ext, uint16_t port, uint8_t) {
        auto* q = static_cast<probe*>(ext);
        z80_cpu* cpu = q->t->cpu.get();
        if ((port & 0xFF) == 0x10) {
            q->marker = cpu->clk_total;
        } else {
            q->isr_start.push_back(cpu->clk_total - q->marker);
            q->pushed.push_back(uint16_t(q->t->mem[cpu->SP] | q->t->mem[uint16_t(cpu->SP + 1)] << 8));
        }
    });
    c->PC = 0x8000;
    // Cycles after the marker at which INT is raised, one per mode, and the
    // service routine's start: next fetch boundary + acceptance.
    const uint32_t raise_at[3] = {14, 16, 21};
    const uint32_t want[3] = {15 + 13, 19 + 13, 23 + 19};
    size_t round = 0;
    while (!(c->halted && !c->iff1) && c->clk_total < 100000) {
        if (p.marker && round < 3 && round == p.isr_start.size() && c->clk_total == p.marker + raise_at[round]) {
            z80_set_int(c, 1);
            z80_set_int(c, 0);
            round++;
        }
        z80_clock(c, 1);
    }
    ASSERT_EQ(p.isr_start.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(p.isr_start[k], want[k]) << "mode " << k;
        EXPECT_EQ(p.pushed[k], sym.at("after")) << "mode " << k;
    }
    EXPECT_EQ(c->PC, sym.at("done") + 1);
}
#endif
