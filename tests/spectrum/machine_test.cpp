#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <cstdlib>

#include "../support/log_capture.h"
#include "common/log.h"
#include "cpu/z80.h"
#include "machine_fixture.h"
#include "spectrum/keyboard.h"
#include "spectrum/run.h"

namespace {

TEST(machine_ports, keyboard_and_ear) {
    auto m = make_machine();
    ASSERT_TRUE(m);
    struct { uint16_t port; uint8_t ear; uint8_t row0; uint8_t expect; } cases[] = {
        {0xFEFE, 0, 0x00, 0xBF},
        {0xFEFE, 1, 0x00, 0xFF},
        {0xFEFE, 1, 0x01, 0xFE},  // CAPS SHIFT down, half-row 0 selected
        {0x7FFE, 1, 0x01, 0xFF},  // only half-row 7 selected
        {0x00FE, 1, 0x01, 0xFE},  // all half-rows
        {0x00FC, 0, 0x01, 0xBE},  // any even port reads the keyboard
    };
    for (auto& c : cases) {
        m->ear_in = c.ear;
        m->kbd.rows[0] = c.row0;
        EXPECT_EQ(machine_port_read(m.get(), c.port), c.expect) << std::hex << c.port;
    }
}

TEST(machine_ports, unusual_reads_are_logged) {
    auto m = make_machine();
    log_capture log;
    machine_port_read(m.get(), 0xFEFE);
    EXPECT_EQ(log.text(), "");
    machine_port_read(m.get(), 0x00FC);
    EXPECT_NE(log.text().find("IN 00FC -> BF\n"), std::string::npos) << log.text();
}

TEST(machine_ports, odd_ports) {
    auto m = make_machine();
    m->kbd.kempston = 0x15;
    struct { uint16_t port; uint8_t expect; } cases[] = {
        {0x001F, 0x15}, {0x001D, 0xFF}, {0x0001, 0xFF}, {0x00FF, 0xFF},
    };
    for (auto& c : cases) EXPECT_EQ(machine_port_read(m.get(), c.port), c.expect) << std::hex << c.port;
}

// The floating bus at the T-state of the read's I/O cycle (one T-state
// into it): over one 8-T-state fetch group of the first screen line the
// ULA fetches bitmap, attribute, bitmap, attribute, then idles.
TEST(machine_ports, floating_bus_follows_the_fetch_pattern) {
    auto m = make_machine();
    poke(m.get(), 0x4000, {0x5A, 0x66, 0x11});
    poke(m.get(), 0x5800, {0x3C, 0x21, 0x22});
    poke(m.get(), 0x4100, {0x77});  // row 1
    struct { uint32_t t; uint8_t want; } cases[] = {
        {14337, 0xFF}, {14338, 0x5A}, {14339, 0x3C}, {14340, 0x66}, {14341, 0x21},
        {14342, 0xFF}, {14343, 0xFF}, {14344, 0xFF}, {14345, 0xFF}, {14346, 0x11},
        {14347, 0x22}, {14338 + 224, 0x77}, {14338 + 128, 0xFF}, {100, 0xFF},
        {14338 + 192 * 224, 0xFF},
    };
    z80_cpu* c = m->cpu.get();
    c->io_t = 7;  // IN A,(n): the I/O cycle after 7 T-states
    for (auto& k : cases) {
        // The bus is sampled in the I/O cycle's last T-state, 3 after its first.
        c->contend_base = c->clk_total + 7 + m->model_row->bus_sample - k.t;
        EXPECT_EQ(machine_port_read(m.get(), 0x40FF), k.want) << k.t;
        EXPECT_EQ(video_floating_bus(&m->video, k.t), k.want) << k.t;
    }
}

TEST(machine_ports, ula_writes) {
    auto m = make_machine();
    log_capture log;
    machine_port_write(m.get(), 0x00FE, 0x17);
    EXPECT_EQ(m->video.border, 7);
    EXPECT_EQ(m->ula_last, 0x17);
    EXPECT_EQ(m->speaker.bit, 1);
    EXPECT_EQ(m->speaker.level, m->speaker.high_level);
    EXPECT_EQ(log.text(), "");
    machine_port_write(m.get(), 0x07FE, 0x02);  // A on the high byte: silent
    EXPECT_EQ(m->video.border, 2);
    EXPECT_EQ(m->speaker.level, m->speaker.low_level);
    machine_port_write(m.get(), 0x07FC, 0x03);  // logged, then a ULA write
    EXPECT_EQ(m->video.border, 3);
    machine_port_write(m.get(), 0x00FA, 0x05);  // bit 2 clear: only logged
    EXPECT_EQ(m->video.border, 3);
    machine_port_write(m.get(), 0x00FF, 0x05);  // odd: ignored
    EXPECT_EQ(m->video.border, 3);
    std::string t = log.text();
    EXPECT_EQ(t.find("07FE"), std::string::npos) << t;
    EXPECT_NE(t.find("OUT 07FC, 03\n"), std::string::npos) << t;
    EXPECT_NE(t.find("OUT 00FA, 05\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("00FF"), std::string::npos) << t;
}

// A machine whose CPU runs `code` at 0x8000 (uncontended), its deck
// configured at the CPU clock with an image of that clock.
std::unique_ptr<zx_machine> machine_at_8000(std::initializer_list<uint8_t> code) {
    auto m = make_machine();
    if (!m) return m;
    poke(m.get(), 0x8000, code);
    m->cpu->PC = 0x8000;
    cas_configure(&m->cas, m->clock, machine_tape_level, m.get());
    m->cas.write_img = tape_new();
    m->cas.write_img->clock = m->clock;
    return m;
}

// Clocks n cycles one by one, or through machine_advance.
void clock_machine(zx_machine* m, uint32_t n, bool ahead) {
    if (ahead) machine_advance(m, n);
    else
        for (uint32_t i = 0; i < n; i++) machine_clock(m);
}

// IN A,(FE) sees the tape level of its I/O cycle, 7 cycles in: an edge
// up to then shows, a later one does not; the same when running ahead.
TEST(machine_ports, ear_is_sampled_at_the_io_cycle) {
    for (bool ahead : {false, true})
        for (uint32_t k = 0; k <= 12; k++) {
            SCOPED_TRACE(testing::Message() << "edge " << k << " cycles in, ahead " << ahead);
            auto m = machine_at_8000({0x00, 0x00, 0xDB, 0xFE, 0x00});
            ASSERT_TRUE(m);
            tape_image* img = m->cas.write_img.get();
            for (int level : {-1, 1, -1}) ASSERT_EQ(tape_add_pulse(img, 1000, level), 0);
            cas_set_play(&m->cas, true);
            // Two NOPs: the IN starts on the next cycle.
            while (m->cpu->PC != 0x8002 || m->cpu->delay != 1) machine_clock(m.get());
            ASSERT_EQ(m->ear_in, 0);
            m->cas.count = k + 1;  // the cycle that starts the IN counts it down to k
            m->cpu->reg[REG_A] = 0;
            clock_machine(m.get(), 1, ahead);
            ASSERT_EQ(m->cpu->PC, 0x8004);
            EXPECT_EQ(m->cpu->reg[REG_A] & 0x40, k <= 7 ? 0x40 : 0);
        }
}

// MIC edges are recorded at the OUTs' I/O cycles: OUT (FE),A 7 cycles in,
// OUT (C),A 8 cycles in, so a pulse between them lasts the cycles between
// the instructions' starts plus one.
TEST(machine_ports, mic_edges_at_the_io_cycle) {
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "cycle by cycle");
        auto m = machine_at_8000({
            0x01, 0xFE, 0x00,  // ld bc,00fe
            0x3E, 0x08,        // ld a,8
            0xD3, 0xFE,        // out (fe),a: MIC stays off
            0xAF,              // xor a
            0xD3, 0xFE,        // out (fe),a: MIC on
            0x3E, 0x08,        // ld a,8
            0x00,              // nop
            0xED, 0x79,        // out (c),a: MIC off, 11 + 7 + 4 cycles later
            0x18, 0xFE,        // jr $
        });
        ASSERT_TRUE(m);
        cas_set_record(&m->cas, true);
        cas_set_play(&m->cas, true);
        clock_machine(m.get(), 200, ahead);
        const tape_image* img = m->cas.write_img.get();
        ASSERT_GE(img->count, 1u);
        const uint32_t last = img->pulses[img->count - 1];
        EXPECT_EQ(tape_pulse_level(last), 1);
        EXPECT_EQ(tape_pulse_duration(last), 11u + 7 + 4 + 1);
    }
}

TEST(machine_ports, mic_bit_drives_the_cassette_output) {
    auto m = make_machine();
    ula_write(m.get(), 0x00);
    ula_write(m.get(), 0x08);
    EXPECT_EQ(m->cas.out_level, 0);
    ula_write(m.get(), 0x00);
    EXPECT_EQ(m->cas.out_level, 1);
}

TEST(machine, reset_state) {
    auto m = make_machine();
    m->kbd.rows[3] = 0x1F;
    m->kbd.kempston = 3;
    m->ula_last = 0x12;
    m->video.frame_count = 7;
    m->cpu->PC = 0x1234;
    machine_reset(m.get());
    EXPECT_EQ(m->video.border, 15);
    EXPECT_EQ(m->video.attr_ofs, 0x1800u);
    EXPECT_EQ(m->video.frame_count, 7u);
    EXPECT_EQ(machine_port_read(m.get(), 0x00FE) & 0x1F, 0x1F);
    EXPECT_EQ(m->kbd.kempston, 3);
    EXPECT_EQ(m->ula_last, 0x12);
    EXPECT_EQ(m->cpu->PC, 0);
}

TEST(machine, rom_pages_bypass_the_bus_and_stay_read_only) {
    auto m = make_machine();
    bus_block* rom = m->bus->entries[0].block;
    rom->data[5] = 0xAB;
    ASSERT_EQ(m->cpu->rd_page[0], rom->data);
    EXPECT_EQ(m->cpu->rd_page[16], nullptr);
    for (auto* p : m->cpu->wr_page) EXPECT_EQ(p, nullptr);
    z80_write8(m->cpu.get(), 5, 0x00);
    EXPECT_EQ(z80_read8(m->cpu.get(), 5), 0xAB);
    EXPECT_EQ(rom->data[5], 0xAB);
}

TEST(machine, cpu_clock_from_speed_or_clock) {
    struct { std::optional<uint32_t> clock; uint32_t speed, rate, factor; } cases[] = {
        {std::nullopt, 1, 3500000, 1},
        {std::nullopt, 2, 7000000, 2},
        {std::nullopt, 0x10001, 3500000, 1},  // low 16 bits
        {4000000, 3, 4000000, 0},
    };
    for (auto& c : cases) {
        auto m = machine_new();
        m->bus = bus_new();
        ASSERT_EQ(machine_setup_cpu(m.get(), c.clock, c.speed), 0);
        EXPECT_EQ(m->clock, c.rate);
        EXPECT_EQ(m->sync_clock, c.rate);
        EXPECT_EQ(m->speed, c.factor);
        EXPECT_EQ(m->cpu->model & 1, 1u);
    }
}

// A host key's change reaches the matrix whole at the next frame
// interrupt, so that no key scan sees CAPS SHIFT without the 5 of an arrow.
TEST(machine, host_keys_reach_the_matrix_at_the_frame_interrupt) {
    auto m = machine_at_8000({0x18, 0xFE});  // JR to itself
    ASSERT_TRUE(m);
    set_keyboard_mode(&m->kbd, KBD_PC);
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "press" : "release");
        for (uint32_t i = 0; i < 30000; i++) machine_clock(m.get());  // mid-frame
        const uint8_t before[8] = {m->kbd.rows[0], m->kbd.rows[1], m->kbd.rows[2], m->kbd.rows[3],
                                   m->kbd.rows[4], m->kbd.rows[5], m->kbd.rows[6], m->kbd.rows[7]};
        machine_on_key(m.get(), down ? KEY_EV_PRESS : KEY_EV_RELEASE, KEY_LEFT);
        const uint32_t frame = m->video.frame_count;
        while (m->video.frame_count == frame) {
            ASSERT_EQ(std::memcmp(m->kbd.rows, before, 8), 0);
            machine_clock(m.get());
        }
        EXPECT_EQ(m->kbd.rows[0], down ? 0x01 : 0);  // CAPS SHIFT
        EXPECT_EQ(m->kbd.rows[3], down ? 0x10 : 0);  // 5
    }
}

TEST(machine, magic_keys) {
    auto m = make_machine();
    log_capture log;
    struct { unsigned key; uint32_t speed; } speeds[] = {{3, 4}, {4, 8}, {5, 0}, {2, 1}};
    for (auto& s : speeds) {
        machine_magic_key(m.get(), s.key);
        EXPECT_EQ(m->speed, s.speed) << "key " << s.key;
    }
    m->kbd.keypad_mode = KEYPAD_KEMPSTON;
    unsigned modes[] = {1, 2, 0, 1};
    for (unsigned want : modes) {
        machine_magic_key(m.get(), 1);
        EXPECT_EQ(m->kbd.keypad_mode, want);
    }
    machine_magic_key(m.get(), 53);
    EXPECT_EQ(m->kbd.keypad_mode, KEYPAD_KEMPSTON);
    m->stop_request = 0;
    machine_magic_key(m.get(), 9);
    EXPECT_EQ(m->stop_request, 1u);
    machine_magic_key(m.get(), 77);
    std::string t = log.text();
    EXPECT_NE(t.find("keypad kempston joystick\n"), std::string::npos);
    EXPECT_NE(t.find("unknown magic key (77)\n"), std::string::npos);
}

TEST(machine, shutdown_frees_parts) {
    auto m = make_machine();
    machine_shutdown(m.get());
    EXPECT_FALSE(m->cpu);
    EXPECT_FALSE(m->bus);
    EXPECT_FALSE(m->term);
    EXPECT_EQ(m->video.pixels, nullptr);
}

} // namespace

void set_pair(z80_cpu* c, int p, uint16_t v) {
    c->reg[2 * p] = uint8_t(v >> 8);
    c->reg[2 * p + 1] = uint8_t(v);
}

// A write into the screen memory reaches the beam at the write's own
// T-state inside its instruction, cycle by cycle and running ahead alike.
// The byte at 0x4004 (row 0, column 4) is fetched at frame T-state 14352;
// an instruction starting at s writes it w T-states in, which the fetch
// shows when s + w + 1 <= 14352. Contention is off: the offsets are the
// plain ones.
TEST(machine_video, screen_writes_at_their_t_state) {
    struct write_case {
        const char* name;
        std::initializer_list<uint8_t> code;
        void (*setup)(z80_cpu* c);
        uint32_t w;
    } cases[] = {
        {"ld (hl),a", {0x77}, [](z80_cpu* c) { set_pair(c, 2, 0x4004); }, 4},
        {"ld (hl),n", {0x36, 0xFF}, [](z80_cpu* c) { set_pair(c, 2, 0x4004); }, 7},
        {"inc (hl)", {0x34}, [](z80_cpu* c) { set_pair(c, 2, 0x4004); }, 8},
        {"ld (nn),a", {0x32, 0x04, 0x40}, [](z80_cpu*) {}, 10},
        {"ld (nn),hl high", {0x22, 0x03, 0x40}, [](z80_cpu* c) { set_pair(c, 2, 0xFF00); }, 13},
        {"push bc high", {0xC5}, [](z80_cpu* c) { c->SP = 0x4005; set_pair(c, 0, 0xFF00); }, 5},
        {"push bc low", {0xC5}, [](z80_cpu* c) { c->SP = 0x4006; set_pair(c, 0, 0x00FF); }, 8},
        {"call nn low", {0xCD, 0x00, 0x81}, [](z80_cpu* c) { c->SP = 0x4006; }, 14},
        {"ex (sp),hl high", {0xE3}, [](z80_cpu* c) { c->SP = 0x4003; set_pair(c, 2, 0xFF00); }, 11},
        {"ex (sp),hl low", {0xE3}, [](z80_cpu* c) { c->SP = 0x4004; set_pair(c, 2, 0x00FF); }, 14},
        {"ldi", {0xED, 0xA0}, [](z80_cpu* c) { set_pair(c, 2, 0x9000); set_pair(c, 1, 0x4004); }, 11},
        {"rld", {0xED, 0x6F}, [](z80_cpu* c) { set_pair(c, 2, 0x4004); c->reg[REG_A] = 0x0F; }, 15},
        {"ld (ix+4),a", {0xDD, 0x77, 0x04}, [](z80_cpu* c) { c->IX = 0x4000; }, 16},
        {"set 0,(ix+4)", {0xDD, 0xCB, 0x04, 0xC6}, [](z80_cpu* c) { c->IX = 0x4000; }, 20},
    };
    constexpr uint32_t fetch = 14352;
    for (const write_case& wc : cases)
        for (bool ahead : {false, true})
            for (uint32_t s = fetch - wc.w - 3; s <= fetch - wc.w + 2; s++) {
                SCOPED_TRACE(testing::Message() << wc.name << " from " << s << (ahead ? " ahead" : ""));
                auto m = make_machine();
                ASSERT_TRUE(m);
                z80_cpu* c = m->cpu.get();
                z80_set_contention(c, nullptr, 0, 0);
                poke(m.get(), 0x8000, wc.code);
                poke(m.get(), 0x9000, {0xFF});
                c->PC = 0x8000;
                c->reg[REG_A] = 0xFF;
                wc.setup(c);
                c->delay = s + 1;  // the instruction starts on frame T-state s
                clock_machine(m.get(), fetch + 1, ahead);
                ASSERT_NE(peek(m.get(), 0x4004), 0);
                EXPECT_EQ(m->video.last_bitmap != 0, s + wc.w + 1 <= fetch);
            }
}
