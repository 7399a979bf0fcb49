// Timing probes in assembly on the whole machine: frame length and the
// interrupt's place in it, the 32-T-state interrupt window, and a loop in
// contended and uncontended memory.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "spectrum/run.h"

#ifdef ZX_SPECTRUM_ASM_DIR
namespace {
struct probe {
    zx_machine* m = nullptr;
    std::vector<uint32_t> marks;  // frame T-states of the OUT (01h) instructions
    std::vector<uint32_t> clks;   // and their clk_total
    std::vector<uint8_t> values;  // and the bytes written
    std::map<std::string, uint16_t> sym;
};

void probe_write(void* ext, uint16_t port, uint8_t value) {
    auto* p = static_cast<probe*>(ext);
    const z80_cpu* c = p->m->cpu.get();
    if ((port & 0xFF) == 0x01) {
        p->clks.push_back(c->clk_total);
        p->values.push_back(value);
        p->marks.push_back((c->clk_total - c->contend_base) % 69888);
    }
    machine_port_write(p->m, port, value);
}

// The machine with the probes loaded at 0x8000 and the port log.
std::unique_ptr<zx_machine> load(probe& p) {
    auto m = make_machine();
    if (!m) return nullptr;
    const std::string dir = ZX_SPECTRUM_ASM_DIR;
    std::ifstream bin(dir + "/probes.bin", std::ios::binary);
    std::vector<uint8_t> code((std::istreambuf_iterator<char>(bin)), {});
    uint16_t a = 0x8000;
    for (uint8_t b : code) bus_set8(m->bus.get(), a++, b);
    std::ifstream sym(dir + "/probes.sym");
    std::string name, equ, value;
    while (sym >> name >> equ >> value) p.sym[name] = uint16_t(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    p.m = m.get();
    z80_set_ports(m->cpu.get(), m.get(), machine_port_read, &p, probe_write);
    return m;
}

// Runs machine cycles until the next one starts frame T-state t (after at
// least one frame interrupt has been raised).
void run_to_frame_t(zx_machine* m, uint32_t t) {
    const uint32_t frames = m->video.frame_count;
    while (m->video.frame_count == frames) machine_clock(m);
    for (uint32_t k = 0; k < t; k++) machine_clock(m);
}
}  // namespace

TEST(timing_probes, frames_of_69888_and_the_interrupt_at_their_start) {
    probe p;
    auto m = load(p);
    ASSERT_TRUE(m && p.sym.count("frames"));
    m->cpu->PC = p.sym.at("frames");
    machine_advance(m.get(), 5 * 69888);
    ASSERT_GE(p.marks.size(), 4u);
    for (size_t k = 1; k < p.marks.size(); k++) EXPECT_EQ(p.clks[k] - p.clks[k - 1], 69888u) << k;
    // From HALT: the no-op fetch in progress ends within 4 T-states of the
    // frame start, then mode 2 takes 19.
    for (uint32_t t : p.marks) {
        EXPECT_GE(t, 19u);
        EXPECT_LE(t, 22u);
    }
    EXPECT_EQ(m->video.line_cycles * 312, 69888u);
}

// EI at frame T-state k, then a NOP: the request is taken at the NOP's end
// while that is within the 32 T-states INT is held (k + 8 <= 32), and lost
// after.
TEST(timing_probes, interrupt_window_of_32_t_states) {
    for (uint32_t k = 0; k <= 40; k++) {
        probe p;
        auto m = load(p);
        ASSERT_TRUE(m);
        z80_cpu* c = m->cpu.get();
        c->SP = 0xFE00, c->I = 0xFE, c->im = 2;
        c->PC = p.sym.at("w_stop");  // interrupts off, looping
        run_to_frame_t(m.get(), k);
        const uint32_t ints = c->int_count;
        c->PC = p.sym.at("window");
        c->delay = 1;  // EI starts in the next cycle
        for (int n = 0; n < 100; n++) machine_clock(m.get());
        EXPECT_EQ(c->int_count - ints, k + 8 <= 32 ? 1u : 0u) << "EI at " << k;
    }
}

// Rounds of INC HL / JP in one frame from its start: 69888 / 16 in
// uncontended memory; in contended memory every access of the round meets
// the ULA's delay on the screen lines.
TEST(timing_probes, loop_in_contended_and_uncontended_memory) {
    const uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    auto delay = [&](uint32_t t) -> uint32_t {
        t %= 69888;
        if (t < 14335 || t >= 14335 + 192 * 224) return 0;
        const uint32_t k = (t - 14335) % 224;
        return k < 128 ? pattern[k & 7] : 0;
    };
    // The same round counted by hand: INC HL = fetch (4) + two internal
    // T-states on IR (uncontended), JP nn = fetch (4) + two reads (3 each).
    uint32_t t = 0, rounds = 0;
    while (t < 69888) {
        t += delay(t) + 4 + 2;
        t += delay(t) + 4;
        t += delay(t) + 3;
        t += delay(t) + 3;
        rounds++;
    }
    for (uint16_t base : {uint16_t(0x8000), uint16_t(0x6000)}) {
        probe p;
        auto m = load(p);
        ASSERT_TRUE(m);
        z80_cpu* c = m->cpu.get();
        const uint16_t at = base == 0x8000 ? p.sym.at("count") : base;
        poke(m.get(), at, {0x23, 0xC3, uint8_t(at), uint8_t(at >> 8)});
        c->I = 0xFE;
        c->PC = p.sym.at("w_stop");
        run_to_frame_t(m.get(), 0);
        c->PC = at;
        c->delay = 1;
        c->reg[REG_H] = c->reg[REG_L] = 0;
        for (uint32_t k = 0; k < 69888; k++) machine_clock(m.get());
        const uint32_t hl = uint32_t(c->reg[REG_H] << 8 | c->reg[REG_L]);
        if (base == 0x8000) EXPECT_EQ(hl, 69888u / 16);
        else EXPECT_EQ(hl, rounds) << "contended";
    }
}
// OUT (FEh),A starting at frame T-state k: the border takes the new colour
// from T-state k + 8 (one into the I/O cycle) on, seen in the picture's
// 4-T-state groups of 8 pixels; the same when the run loop runs the CPU
// ahead of the beam.
TEST(timing_probes, border_change_at_the_io_cycle) {
    for (bool ahead : {false, true}) {
        for (uint32_t k : {20u * 224 + 140, 20u * 224 + 141, 300u * 224 + 8}) {
            probe p;
            auto m = load(p);
            ASSERT_TRUE(m);
            z80_cpu* c = m->cpu.get();
            c->PC = p.sym.at("w_stop");
            run_to_frame_t(m.get(), k);
            const uint8_t old = m->video.border;
            c->PC = p.sym.at("border");
            const uint8_t colour = uint8_t((old ^ 2) & 7);
            c->reg[REG_A] = colour;
            c->delay = 1;
            if (ahead) machine_advance(m.get(), 100);
            else for (int n = 0; n < 100; n++) machine_clock(m.get());
            const uint32_t first = (k + 8 + 3) / 4;  // the first group from k + 8 on
            EXPECT_EQ(m->video.pixels[(first - 1) * 8], old) << k << (ahead ? " ahead" : "");
            EXPECT_EQ(m->video.pixels[first * 8], colour) << k << (ahead ? " ahead" : "");
        }
    }
}

// IN A,(FFh) reading at frame T-states over the first fetch groups of
// screen line 0: bitmap, attribute, bitmap, attribute, then 4 idle
// T-states (0xFF); before 14338 and on the border 0xFF. Cycle by cycle and
// running ahead.
TEST(timing_probes, floating_bus_over_a_fetch_group) {
    struct { uint32_t t; uint8_t want; } cases[] = {
        {14336, 0xFF}, {14337, 0xFF}, {14338, 0x5A}, {14339, 0x3C}, {14340, 0x66},
        {14341, 0x21}, {14342, 0xFF}, {14343, 0xFF}, {14344, 0xFF}, {14345, 0xFF},
        {14346, 0x11}, {14347, 0x22}, {14338 + 224, 0x77}, {14338 + 128, 0xFF},
    };
    for (bool ahead : {false, true})
        for (const auto& k : cases) {
            probe p;
            auto m = load(p);
            ASSERT_TRUE(m && p.sym.count("flbus"));
            poke(m.get(), 0x4000, {0x5A, 0x66, 0x11});
            poke(m.get(), 0x5800, {0x3C, 0x21, 0x22});
            poke(m.get(), 0x4100, {0x77});
            z80_cpu* c = m->cpu.get();
            c->PC = p.sym.at("w_stop");
            run_to_frame_t(m.get(), k.t - 8);
            c->PC = p.sym.at("flbus");
            c->reg[REG_A] = 0;
            c->delay = 1;
            if (ahead) machine_advance(m.get(), 100);
            else for (int n = 0; n < 100; n++) machine_clock(m.get());
            ASSERT_EQ(p.values.size(), 1u);
            EXPECT_EQ(p.values[0], k.want) << k.t << (ahead ? " ahead" : "");
        }
}
#endif
