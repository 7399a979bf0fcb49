// The 128K probes (asm/probes128.asm) run on the 128K machine and checked
// against the machine's published figures: frame and interrupt, memory and
// I/O contention by bank, the floating bus with either screen, paging
// through the port's decoding, aliasing, the lock and the shadow screen.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "spectrum/run.h"

#ifdef ZX_SPECTRUM_ASM_DIR
namespace {

constexpr uint32_t FRAME = 70908, LINE = 228, FIRST = 14361;

struct probe {
    zx_machine* m = nullptr;
    std::vector<uint32_t> marks;   // frame T-states of the OUT (03h) instructions
    std::vector<uint8_t> values;   // and the bytes written
    std::map<std::string, uint16_t> sym;
};

void probe_write(void* ext, uint16_t port, uint8_t value) {
    auto* p = static_cast<probe*>(ext);
    const z80_cpu* c = p->m->cpu.get();
    if ((port & 0xFF) == 0x03) {
        p->values.push_back(value);
        p->marks.push_back((c->clk_total - c->contend_base) % FRAME);
    }
    machine_port_write(p->m, port, value);
}

// The machine with the probes in bank 2 (8000h) and each bank's number in
// its first byte; the CPU loops at w_stop with interrupts off.
std::unique_ptr<zx_machine> load(probe& p) {
    auto m = make_machine_128();
    if (!m) return nullptr;
    const std::string dir = ZX_SPECTRUM_ASM_DIR;
    std::ifstream bin(dir + "/probes128.bin", std::ios::binary);
    std::vector<uint8_t> code((std::istreambuf_iterator<char>(bin)), {});
    uint16_t a = 0x8000;
    for (uint8_t b : code) bus_set8(m->bus.get(), a++, b);
    std::ifstream sym(dir + "/probes128.sym");
    std::string name, equ, value;
    while (sym >> name >> equ >> value) p.sym[name] = uint16_t(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    for (unsigned b = 0; b < PG_BANKS; b++) pg_bank_ptr(&m->paging, b)[0] = uint8_t(b);
    p.m = m.get();
    z80_set_ports(m->cpu.get(), m.get(), machine_port_read, &p, probe_write);
    z80_cpu* c = m->cpu.get();
    c->I = 0x80;  // IR in uncontended bank 2
    c->SP = 0xBF00;
    c->PC = p.sym.at("w_stop");
    return m;
}

// Runs machine cycles until the next one starts frame T-state t.
void run_to_frame_t(zx_machine* m, uint32_t t) {
    const uint32_t frames = m->video.frame_count;
    while (m->video.frame_count == frames) machine_clock(m);
    for (uint32_t k = 0; k < t; k++) machine_clock(m);
}

// Starts the probe `at` at frame T-state t and runs 200 cycles.
void start(probe& p, const char* at, uint32_t t) {
    run_to_frame_t(p.m, t);
    p.m->cpu->PC = p.sym.at(at);
    p.m->cpu->delay = 1;
    for (int n = 0; n < 200; n++) machine_clock(p.m);
}

uint32_t delay(uint32_t t) {
    static const uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    t %= FRAME;
    if (t < FIRST || t >= FIRST + 192 * LINE) return 0;
    const uint32_t k = (t - FIRST) % LINE;
    return k < 128 ? pattern[k & 7] : 0;
}

TEST(probes_128k, frame_and_interrupt_window_of_36_t_states) {
    probe p;
    auto m = load(p);
    ASSERT_TRUE(m && p.sym.count("window"));
    EXPECT_EQ(m->video.frame_cycles, FRAME);
    EXPECT_EQ(m->video.line_cycles * m->video.lines, FRAME);
    EXPECT_EQ(m->clock, 3546900u);
    // EI at frame T-state k, then a NOP: taken while its end is within the
    // 36 T-states INT is held (before T-state 36).
    for (uint32_t k = 0; k <= 40; k++) {
        probe q;
        auto n = load(q);
        z80_cpu* c = n->cpu.get();
        c->im = 1;
        run_to_frame_t(n.get(), k);
        const uint32_t ints = c->int_count;
        c->PC = q.sym.at("window");
        c->delay = 1;
        for (int i = 0; i < 100; i++) machine_clock(n.get());
        EXPECT_EQ(c->int_count - ints, k + 8 < 36 ? 1u : 0u) << "EI at " << k;
    }
}

// Rounds of INC HL / JP in one frame at C000h with each bank paged in, and
// at 6000h (bank 5): the odd banks and 4000h meet the ULA's delays.
TEST(probes_128k, loop_counts_per_bank) {
    uint32_t t = 0, contended = 0;
    while (t < FRAME) {
        t += delay(t) + 4 + 2;
        t += delay(t) + 4;
        t += delay(t) + 3;
        t += delay(t) + 3;
        contended++;
    }
    for (int bank = -1; bank < 8; bank++) {
        probe p;
        auto m = load(p);
        ASSERT_TRUE(m);
        const uint16_t at = bank < 0 ? 0x6000 : 0xC000;
        machine_page(m.get(), uint8_t(bank < 0 ? 0 : bank));
        poke(m.get(), at, {0x23, 0xC3, uint8_t(at), uint8_t(at >> 8)});
        z80_cpu* c = m->cpu.get();
        run_to_frame_t(m.get(), 0);
        c->PC = at;
        c->delay = 1;
        c->reg[REG_H] = c->reg[REG_L] = 0;
        for (uint32_t k = 0; k < FRAME; k++) machine_clock(m.get());
        const uint32_t hl = uint32_t(c->reg[REG_H] << 8 | c->reg[REG_L]);
        const bool slow = bank < 0 || (bank & 1);
        EXPECT_EQ(hl, slow ? contended : (FRAME + 15) / 16) << "bank " << bank;
    }
}

// LD A,(HL) from frame T-state s reads at s + 4: the OUT after it starts at
// s + 7 plus the delay met, around the first contended T-state (14361).
TEST(probes_128k, contention_pattern_from_14361) {
    for (uint32_t s = 14352; s <= 14380; s++) {
        probe p;
        auto m = load(p);
        ASSERT_TRUE(m);
        m->cpu->reg[REG_H] = 0x40;
        m->cpu->reg[REG_L] = 0x00;
        start(p, "rdmem", s);
        ASSERT_EQ(p.marks.size(), 1u);
        EXPECT_EQ(p.marks[0], s + 7 + delay(s + 4)) << "read at " << s + 4;
    }
    EXPECT_EQ(delay(14360), 0u);
    EXPECT_EQ(delay(14361), 6u);
}

// IN A,(C): I/O from s + 8, then the OUT. The high byte is contended for
// 40h-7Fh, and C0h-FFh with an odd bank at C000h; A0 = 1: C:1 x 4, else N:4.
TEST(probes_128k, io_contention_by_high_byte_and_bank) {
    const uint32_t s = FIRST + 20 * LINE;  // the I/O cycle inside a screen line
    for (uint16_t port : {uint16_t(0x40FF), uint16_t(0x80FF), uint16_t(0xC0FF)})
        for (unsigned bank : {0u, 1u}) {
            probe p;
            auto m = load(p);
            ASSERT_TRUE(m);
            machine_page(m.get(), uint8_t(bank));
            m->cpu->reg[REG_B] = uint8_t(port >> 8);
            m->cpu->reg[REG_C] = uint8_t(port);
            start(p, "ioin", s);
            ASSERT_EQ(p.marks.size(), 1u);
            const bool contended = (port >> 8) < 0x80 ? (port >> 8) >= 0x40 : (port >> 8) >= 0xC0 && (bank & 1);
            uint32_t t = s + 8;
            if (contended)
                for (int k = 0; k < 4; k++) t += delay(t) + 1;
            else
                t += 4;
            EXPECT_EQ(p.marks[0], t) << std::hex << port << " bank " << bank;
        }
}

// IN A,(FFh) sampling the bus at frame T-state t (the last T-state of its
// I/O cycle, 10 after its start): from 14364 bitmap, attribute, bitmap,
// attribute, then 4 idle T-states, of the screen shown.
TEST(probes_128k, floating_bus_over_a_fetch_group_and_the_shadow_screen) {
    struct {
        uint32_t t;
        uint8_t want;
    } cases[] = {
        {14362, 0xFF}, {14363, 0xFF}, {14364, 0x5A}, {14365, 0x3C}, {14366, 0x66}, {14367, 0x21},
        {14368, 0xFF}, {14371, 0xFF}, {14372, 0x11}, {14373, 0x22}, {14364 + LINE, 0x77}, {14364 + 128, 0xFF},
    };
    for (bool shadow : {false, true})
        for (const auto& k : cases) {
            probe p;
            auto m = load(p);
            ASSERT_TRUE(m);
            uint8_t* scr = pg_bank_ptr(&m->paging, shadow ? 7 : 5);
            uint8_t* other = pg_bank_ptr(&m->paging, shadow ? 5 : 7);
            for (uint8_t* s : {scr, other}) {
                const uint8_t x = s == scr ? 0 : 0x80;  // the other screen's bytes differ
                s[0] = 0x5A ^ x, s[1] = 0x66 ^ x, s[2] = 0x11 ^ x, s[0x100] = 0x77 ^ x;
                s[0x1800] = 0x3C ^ x, s[0x1801] = 0x21 ^ x, s[0x1802] = 0x22 ^ x;
            }
            machine_page(m.get(), shadow ? 0x08 : 0x00);
            m->cpu->reg[REG_A] = 0;
            start(p, "flbus", k.t - 10);
            ASSERT_EQ(p.values.size(), 1u);
            EXPECT_EQ(p.values[0], k.want) << k.t << (shadow ? " shadow" : "");
        }
}

// OUT (C),A pages through every port with A15 = 0 and A1 = 0, and through
// no other; the byte at C000h tells the bank.
TEST(probes_128k, paging_through_the_decoded_ports) {
    struct {
        uint16_t port;
        bool pages;
    } cases[] = {
        {0x7FFD, true}, {0x3FFD, true}, {0x1FFD, true}, {0x00FD, true}, {0x7FF9, true}, {0x5DFD, true},
        {0x7FFF, false}, {0xFFFD, false}, {0xBFFD, false}, {0xFFF9, false},
    };
    for (const auto& k : cases) {
        probe p;
        auto m = load(p);
        ASSERT_TRUE(m);
        m->cpu->reg[REG_A] = 6;
        m->cpu->reg[REG_B] = uint8_t(k.port >> 8);
        m->cpu->reg[REG_C] = uint8_t(k.port);
        start(p, "page", 1000);
        ASSERT_EQ(p.values.size(), 1u);
        EXPECT_EQ(p.values[0], k.pages ? 6 : 0) << std::hex << k.port;
    }
    // Every port address, written straight to the machine.
    probe p;
    auto m = load(p);
    ASSERT_TRUE(m);
    for (uint32_t port = 0; port < 0x10000; port++) {
        if ((port & 0xFF) == 0xFE) continue;  // the ULA's own port changes the border only
        machine_reset(m.get());
        machine_port_write(m.get(), uint16_t(port), 3);
        ASSERT_EQ(pg_top_bank(&m->paging), (port & 0x8002) == 0 ? 3u : 0u) << std::hex << port;
    }
}

// The lock holds off the second write; banks 2 and 5 at C000h are the
// memory at 8000h and 4000h; reading the port writes back the byte read.
TEST(probes_128k, lock_aliasing_and_the_read_write_back) {
    {
        probe p;
        auto m = load(p);
        m->cpu->reg[REG_A] = 0x21;  // bank 1, locked
        m->cpu->reg[REG_B] = 0x7F;
        m->cpu->reg[REG_C] = 0xFD;
        start(p, "lock", 1000);
        ASSERT_EQ(p.values.size(), 1u);
        EXPECT_EQ(p.values[0], 1);
        machine_reset(m.get());  // a reset unlocks
        machine_page(m.get(), 3);
        EXPECT_EQ(pg_top_bank(&m->paging), 3u);
    }
    for (uint8_t bank : {uint8_t(2), uint8_t(5)}) {
        probe p;
        auto m = load(p);
        machine_page(m.get(), bank);
        start(p, "alias", 1000);
        ASSERT_EQ(p.values.size(), 2u);
        EXPECT_EQ(p.values[0], bank == 2 ? 0xA5 : 0x00) << int(bank);
        EXPECT_EQ(p.values[1], bank == 5 ? 0xA5 : 0x00) << int(bank);
    }
    // IN from 7FFDh in the border reads an idle FFh and writes it back:
    // bank 7, the shadow screen, ROM 1, locked.
    probe p;
    auto m = load(p);
    m->cpu->reg[REG_B] = 0x7F;
    m->cpu->reg[REG_C] = 0xFD;
    start(p, "ioin", 1000);
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_EQ(p.values[0], 0xFF);
    EXPECT_EQ(m->paging.last, 0xFF);
    EXPECT_TRUE(m->paging.locked);
    EXPECT_EQ(pg_screen_bank(&m->paging), 7u);
    EXPECT_EQ(z80_read8(m->cpu.get(), 0x3FFF), 0x01);  // ROM 1's mark
}

// The shadow screen switched at the start of screen row 96: the rows above
// show bank 5 (paper white), the rows from there bank 7 (paper red).
TEST(probes_128k, shadow_screen_switched_mid_frame) {
    probe p;
    auto m = load(p);
    ASSERT_TRUE(m);
    std::memset(pg_bank_ptr(&m->paging, 5), 0, 0x1800);
    std::memset(pg_bank_ptr(&m->paging, 5) + 0x1800, 0x38, 0x300);
    std::memset(pg_bank_ptr(&m->paging, 7), 0, 0x1800);
    std::memset(pg_bank_ptr(&m->paging, 7) + 0x1800, 0x10, 0x300);
    m->cpu->reg[REG_A] = 0x08;
    m->cpu->reg[REG_B] = 0x7F;
    m->cpu->reg[REG_C] = 0xFD;
    // OUT (C),A: its I/O cycle from 8 T-states in, before row 96's first fetch.
    start(p, "screen", 14364 + 96 * LINE - 40);
    const uint32_t frames = m->video.frame_count;
    while (m->video.frame_count == frames) machine_clock(m.get());
    const uint8_t* px = m->video.pixels;
    const uint8_t white = px[63 * VIDEO_BUF_W + 16], red = px[(63 + 191) * VIDEO_BUF_W + 16];
    EXPECT_NE(white, red);
    for (uint32_t row = 0; row < 192; row++)
        for (uint32_t x : {0u, 128u, 255u})
            ASSERT_EQ(px[(63 + row) * VIDEO_BUF_W + x], row < 96 ? white : red) << "row " << row << " x " << x;
}

}  // namespace
#endif
