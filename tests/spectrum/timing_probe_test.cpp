// Timing probes in assembly on the whole machine: frame length and the
// interrupt's place in it, the 32-T-state interrupt window, and a loop in
// contended and uncontended memory.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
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
// while that is within the 32 T-states INT is held (k + 8 < 32), and lost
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
        EXPECT_EQ(c->int_count - ints, k + 8 < 32 ? 1u : 0u) << "EI at " << k;
    }
}

// Where the frame interrupt is taken: at the first instruction boundary at
// or after the frame's T-state 0 and before T-state 32, never at -1 or 32.
// After EI and an instruction that ends at each T-state from -8 to 35 (one
// that starts before the frame and ends in it takes the request at its
// end), and from HALT at each phase of its 4-T-state fetches; in modes 1
// and 2, cycle by cycle and running ahead. The service routine's OUT (01h)
// starts 13 (mode 1) or 19 (mode 2) T-states after the boundary.
TEST(timing_probes, interrupt_taken_at_the_first_boundary_from_the_frame_start) {
    constexpr int32_t FRAME = 69888;
    struct run_case {
        const char* label;
        int32_t start;     // frame T-state of the EI, before the frame start when negative
        int32_t boundary;  // the boundary expected to take it; -1 for none
    };
    std::vector<run_case> cases;
    for (int32_t end = -8; end <= 35; end++) {
        // EI (4), LD A,(nn) (13) ending at `end`, then NOPs.
        int32_t b = end;
        while (b < 0) b += 4;
        cases.push_back({"accept", end - 17, b < 32 ? b : -1});
    }
    for (int32_t phase = 0; phase < 8; phase++) {
        // EI (4), HALT (4), then no-op fetches of 4 ending from -8 + phase on.
        int32_t b = -8 + phase;
        while (b < 0) b += 4;
        cases.push_back({"haccept", -16 + phase, b});
    }
    for (uint8_t im : {1, 2})
        for (bool ahead : {false, true})
            for (const run_case& k : cases) {
                probe p;
                auto m = load(p);
                ASSERT_TRUE(m && p.sym.count(k.label));
                // Mode 1's routine in the ROM's place: OUT (01h),A; EI; RET.
                uint8_t* rom = bus_get_ptr(m->bus.get(), 0x0038, 4);
                ASSERT_TRUE(rom);
                for (uint8_t b : {0xD3, 0x01, 0xFB, 0xC9}) *rom++ = b;
                z80_cpu* c = m->cpu.get();
                c->SP = 0xFE00, c->I = 0xFE, c->im = im;
                c->PC = p.sym.at("w_stop");
                // To the EI's T-state in the frame before the one measured,
                // or in the measured frame itself.
                run_to_frame_t(m.get(), uint32_t(k.start < 0 ? FRAME + k.start : k.start));
                const uint32_t frames = m->video.frame_count;
                c->PC = p.sym.at(k.label);
                c->delay = 1;
                if (ahead) machine_advance(m.get(), 300);
                else for (int n = 0; n < 300; n++) machine_clock(m.get());
                ASSERT_EQ(m->video.frame_count, frames + (k.start < 0 ? 1 : 0));
                std::ostringstream what;
                what << k.label << " from " << k.start << ", IM " << int(im) << (ahead ? " ahead" : "");
                if (k.boundary < 0) {
                    EXPECT_TRUE(p.marks.empty()) << what.str();
                    continue;
                }
                ASSERT_EQ(p.marks.size(), 1u) << what.str();
                EXPECT_EQ(int32_t(p.marks[0]), k.boundary + (im == 2 ? 19 : 13)) << what.str();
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
// OUT (FEh),A starting at frame T-state k, at each phase of the picture's
// 4-T-state groups of 8 pixels: the new colour arrives at k + 8 (one into
// the I/O cycle) and shows from the start of the group it arrives in, at
// 4 * floor((k + 8) / 4); the same when the run loop runs the CPU ahead of
// the beam.
TEST(timing_probes, border_change_at_the_io_cycle) {
    for (bool ahead : {false, true}) {
        for (uint32_t base : {20u * 224 + 140, 300u * 224 + 8, 64u * 224 - 16})
            for (uint32_t k = base; k < base + 4; k++) {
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
                const uint32_t first = (k + 8) / 4;  // the group k + 8 lies in
                EXPECT_EQ(m->video.pixels[(first - 1) * 8 + 7], old) << k << (ahead ? " ahead" : "");
                EXPECT_EQ(m->video.pixels[first * 8], colour) << k << (ahead ? " ahead" : "");
            }
    }
}

// IN A,(FFh) started at frame T-states over the first fetch groups of
// screen line 0: the CPU samples the bus in the last T-state of the I/O
// cycle, 10 after the start, and the ULA fetches bitmap, attribute, bitmap,
// attribute, then nothing for 4 T-states (0xFF) from T-state 14338; before
// and on the border 0xFF. An IN at each phase of one 8-T-state group,
// cycle by cycle and running ahead.
TEST(timing_probes, floating_bus_over_a_fetch_group) {
    struct { uint32_t t; uint8_t want; } cases[] = {
        {14326, 0xFF}, {14327, 0xFF}, {14328, 0x5A}, {14329, 0x3C}, {14330, 0x66},
        {14331, 0x21}, {14332, 0xFF}, {14333, 0xFF}, {14334, 0xFF}, {14335, 0xFF},
        {14336, 0x11}, {14337, 0x22}, {14328 + 224, 0x77}, {14328 + 128, 0xFF},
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
            run_to_frame_t(m.get(), k.t);
            c->PC = p.sym.at("flbus");
            c->reg[REG_A] = 0;
            c->delay = 1;
            if (ahead) machine_advance(m.get(), 100);
            else for (int n = 0; n < 100; n++) machine_clock(m.get());
            ASSERT_EQ(p.values.size(), 1u);
            EXPECT_EQ(p.values[0], k.want) << "IN at " << k.t << (ahead ? " ahead" : "");
        }
}
#endif
