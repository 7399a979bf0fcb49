// machine_advance against machine_clock: two machines, one clocked cycle by
// cycle, the other in stretches, must agree after every stretch.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../spectrum/machine_fixture.h"
#include "common/log.h"
#include "emulator/message.h"
#include "snapshot/snapshot.h"
#include "spectrum/run.h"

namespace {

// Every picture handed to a terminal, as a hash, by terminal.
std::map<const void*, std::vector<uint64_t>> frames;

void record_frame(void* ext) {
    auto* t = static_cast<term_device*>(ext);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size_t{t->buf_w} * t->buf_h * 3; i++) h = (h ^ t->buf[i]) * 1099511628211ull;
    frames[t].push_back(h);
}

// Everything either machine can show: CPU, counters, video, the picture
// handed to the terminal, ports, tape and speaker, all of RAM. Of `pixels`
// only what the current frame has drawn, and only when it will be shown:
// machine_advance does not draw frames that are skipped.
void expect_same_machine(zx_machine* a, zx_machine* b, const char* when) {
    SCOPED_TRACE(when);
    const z80_cpu &x = *a->cpu, &y = *b->cpu;
    EXPECT_EQ(x.PC, y.PC);
    EXPECT_EQ(x.SP, y.SP);
    EXPECT_EQ(x.IX, y.IX);
    EXPECT_EQ(x.IY, y.IY);
    EXPECT_EQ(0, std::memcmp(x.reg, y.reg, 8));
    EXPECT_EQ(0, std::memcmp(x.reg_alt, y.reg_alt, 8));
    EXPECT_EQ(x.F, y.F);
    EXPECT_EQ(x.f_alt, y.f_alt);
    EXPECT_EQ(x.R, y.R);
    EXPECT_EQ(x.iff1, y.iff1);
    EXPECT_EQ(x.int_pending, y.int_pending);
    EXPECT_EQ(x.delay, y.delay);
    EXPECT_EQ(x.clk_total, y.clk_total);
    EXPECT_EQ(x.insn_count, y.insn_count);
    EXPECT_EQ(x.int_count, y.int_count);
    EXPECT_EQ(x.int_pc, y.int_pc);
    EXPECT_EQ(x.halted, y.halted);
    EXPECT_EQ(x.mem_write8, y.mem_write8);
    EXPECT_EQ(a->cycles, b->cycles);
    EXPECT_EQ(a->cycles_div, b->cycles_div);
    EXPECT_EQ(a->ula_last, b->ula_last);
    EXPECT_EQ(a->ear_in, b->ear_in);
    const zx_video &v = a->video, &w = b->video;
    EXPECT_EQ(v.frame_clock, w.frame_clock);
    EXPECT_EQ(v.line_clock, w.line_clock);
    EXPECT_EQ(v.line, w.line);
    EXPECT_EQ(v.column, w.column);
    EXPECT_EQ(v.in_screen, w.in_screen);
    EXPECT_EQ(v.bitmap_ofs, w.bitmap_ofs);
    EXPECT_EQ(v.attr_ofs, w.attr_ofs);
    EXPECT_EQ(v.pixel_pos, w.pixel_pos);
    EXPECT_EQ(v.frame_count, w.frame_count);
    EXPECT_EQ(v.flash_count, w.flash_count);
    EXPECT_EQ(v.skip_left, w.skip_left);
    EXPECT_EQ(v.border, w.border);
    EXPECT_EQ(v.last_bitmap, w.last_bitmap);
    EXPECT_EQ(v.last_attr, w.last_attr);
    EXPECT_FALSE(w.deferred);
    if (v.skip_left == 0) {
        EXPECT_EQ(0, std::memcmp(v.pixels, w.pixels, v.pixel_pos));
    }
    ASSERT_EQ(a->term != nullptr, b->term != nullptr);
    if (a->term) {
        ASSERT_EQ(a->term->buf_w * a->term->buf_h, b->term->buf_w * b->term->buf_h);
        EXPECT_EQ(frames[a->term.get()], frames[b->term.get()]);
        // Until the first frame the buffer holds nothing defined.
        if (!frames[a->term.get()].empty()) {
            EXPECT_EQ(0, std::memcmp(a->term->buf.get(), b->term->buf.get(),
                                     size_t{a->term->buf_w} * a->term->buf_h * 3));
        }
    }
    const cas_deck &c = a->cas, &d = b->cas;
    EXPECT_EQ(c.running, d.running);
    EXPECT_EQ(c.count, d.count);
    EXPECT_EQ(c.pos, d.pos);
    EXPECT_EQ(c.out_level, d.out_level);
    EXPECT_EQ(c.in_level, d.in_level);
    EXPECT_EQ(c.write_img != nullptr, d.write_img != nullptr);
    if (c.write_img && d.write_img) {
        ASSERT_EQ(c.write_img->count, d.write_img->count);
        for (uint32_t i = 0; i < c.write_img->count; ++i)
            ASSERT_EQ(c.write_img->pulses[i], d.write_img->pulses[i]) << i;
    }
    const spk_sampler &s = a->speaker, &t = b->speaker;
    EXPECT_EQ(s.bit, t.bit);
    EXPECT_EQ(s.level, t.level);
    EXPECT_EQ(s.last_clk, t.last_clk);
    EXPECT_EQ(s.idle, t.idle);
    bool same_ram = true;
    for (uint32_t addr = 0x4000; addr < 0x10000; addr++)
        same_ram = same_ram && peek(a, uint16_t(addr)) == peek(b, uint16_t(addr));
    EXPECT_TRUE(same_ram);
}

// At 0x0038 an interrupt routine that changes the border and flashes a row.
void poke_interrupt_routine(zx_machine* m) {
    poke(m, 0x0038, {
        0xF5,              // push af
        0x3E, 0x05,        // ld a,5
        0xD3, 0xFE,        // out (fe),a
        0x3A, 0x00, 0x5A,  // ld a,(5a00)
        0xEE, 0x80,        // xor 80
        0x32, 0x00, 0x5A,  // ld (5a00),a
        0xF1,              // pop af
        0xFB,              // ei
        0xC9,              // ret
    });
}

// A host clock that never moves and sleeps not at all, so pacing costs
// nothing when a test changes the speed.
bool still_now(void*, uint32_t* us) {
    *us = 0;
    return true;
}
void no_sleep(void*, uint32_t) {}

struct advance : ::testing::Test {
    std::unique_ptr<zx_machine> a, b;  // a per cycle, b through machine_advance

    void SetUp() override {
        log_init();
        log_get_sink(0)->level = -1;
    }
    // Two machines at speed 0; false when the ROM is wanted and missing.
    bool start(bool rom = true) {
        a = make_machine({.rom_file = rom});
        b = make_machine({.rom_file = rom});
        if (!a || !b) return false;
        for (zx_machine* m : {a.get(), b.get()}) {
            set_speed(m, 0);
            m->term->update = record_frame;
            frames[m->term.get()].clear();
        }
        return true;
    }
    void TearDown() override {
        log_init();
        frames.clear();
        run_clock_default();
    }

    void both(void (*f)(zx_machine*)) {
        f(a.get());
        f(b.get());
    }
    // n cycles on both machines, in stretches of `chunk` on the second.
    void run(uint32_t n, uint32_t chunk, const char* when) {
        for (uint32_t i = 0; i < n; i++) machine_clock(a.get());
        for (uint32_t done = 0; done < n; done += chunk)
            ASSERT_EQ(machine_advance(b.get(), std::min(chunk, n - done)), std::min(chunk, n - done));
        expect_same_machine(a.get(), b.get(), when);
    }
    // n cycles, the second machine driven as the monitor drives it between
    // runs: stretches of `chunk`, a few single clocks, one instruction.
    void run_mixed(uint32_t n, uint32_t chunk, const char* when) {
        for (uint32_t i = 0; i < n; i++) machine_clock(a.get());
        zx_machine* m = b.get();
        uint32_t done = 0;
        while (done < n) {
            done += uint32_t(machine_advance(m, std::min(chunk, n - done)));
            for (int i = 0; i < 5 && done < n; i++, done++) machine_clock(m);
            const uint32_t insns = m->cpu->insn_count;
            for (; done < n && m->cpu->insn_count == insns; done++) machine_clock(m);
        }
        expect_same_machine(a.get(), b.get(), when);
    }
};

TEST_F(advance, equals_cycle_by_cycle_clocking) {
    if (!start()) GTEST_SKIP() << "no ROM";
    // Through the ROM's start-up, then a HALT with interrupts on and off.
    const uint32_t steps[] = {1, 7, 4000, 1234567, 2000000};
    for (uint32_t n : steps) run(n, n, "ROM");
    both([](zx_machine* m) {
        poke(m, 0x8000, {0x76, 0x18, 0xFD});  // HALT; JR back
        m->cpu->PC = 0x8000;
        ula_write(m, 0x10);
    });
    for (int iff : {1, 0}) {
        for (zx_machine* m : {a.get(), b.get()}) m->cpu->iff1 = uint8_t(iff);
        run(300000, 300000, iff ? "halted, interrupts on" : "halted for good");
    }
}

// A program that races the beam: it reads the floating bus, writes what it
// read into the screen memory and onto the border, speaker and MIC, moves
// screen rows with a block copy while they are drawn, and keeps its stack
// inside the screen memory, where the frame interrupt pushes too. Any cycle
// the beam or the counters lag shows.
TEST_F(advance, programs_that_race_the_beam) {
    ASSERT_TRUE(start(false));
    both([](zx_machine* m) {
        poke_interrupt_routine(m);
        for (uint16_t i = 0; i < 0x1B00; i++) poke(m, uint16_t(0x4000 + i), {uint8_t(i * 73 + (i >> 8))});
        poke(m, 0x8000, {
            0x31, 0x00, 0x50,  // ld sp,5000
            0x21, 0x00, 0x48,  // ld hl,4800
            0xFB,              // loop: ei
            0xDB, 0xFF,        // in a,(ff)
            0x77,              // ld (hl),a
            0x2C,              // inc l
            0xD3, 0xFE,        // out (fe),a
            0xE5,              // push hl
            0x21, 0x01, 0x40,  // ld hl,4001
            0x11, 0x00, 0x40,  // ld de,4000
            0x01, 0x00, 0x03,  // ld bc,0300
            0xED, 0xB0,        // ldir: the top rows move left under the beam
            0xE1,              // pop hl
            0x18, 0xEA,        // jr loop
        });
        m->cpu->PC = 0x8000;
        m->cpu->im = 1;
    });
    // Every frame shown, then the speed setting's one in 17.
    for (uint32_t reload : {0u, 16u}) {
        a->video.skip_reload = b->video.skip_reload = reload;
        for (uint32_t chunk : {1u, 3u, 97u, 224u, 5000u, 69888u})
            run(69888 + 12345, chunk, reload ? "skipping frames" : "every frame");
    }
    // With the RAM read-only every store is refused, the screen's too.
    for (zx_machine* m : {a.get(), b.get()}) m->bus->entries[1].block->readonly = 1;
    for (uint32_t chunk : {97u, 69888u}) run(69888 + 12345, chunk, "read-only RAM");
}

// A screen byte changed every 23 T-states, where the beam's fetches begin
// (the first line) and end (the last line): stores there must wait for the
// beam when running ahead, while the border before and after takes them
// straight to memory. Lead-in NOPs put the stores at every phase.
TEST_F(advance, stores_where_the_screen_fetches_begin_and_end) {
    for (uint16_t addr : {0x4000, 0x401F, 0x57E0, 0x57FF})
        for (uint16_t nops = 0; nops < 6; nops++) {
            SCOPED_TRACE(testing::Message() << std::hex << addr << " after " << nops << " NOPs");
            ASSERT_TRUE(start(false));
            for (zx_machine* m : {a.get(), b.get()}) {
                poke(m, uint16_t(0x8000 + nops), {0x21, uint8_t(addr), uint8_t(addr >> 8),  // ld hl,addr
                                                  0x34,                                     // loop: inc (hl)
                                                  0x18, 0xFD});                             // jr loop
                m->cpu->PC = 0x8000;
            }
            for (uint32_t reload : {0u, 16u}) {
                a->video.skip_reload = b->video.skip_reload = reload;
                run(69888 + 12345, reload ? 69888 : 97, reload ? "skipping frames" : "every frame");
            }
        }
}

// The ROM's own tape routines: a block saved onto a recording deck (MIC
// edges timed by the counters), then played back into the ROM's loader
// (EAR edges, tight port polling, border stripes), every frame shown.
TEST_F(advance, saves_and_loads_through_the_rom) {
    if (!start()) GTEST_SKIP() << "no ROM";
    // Past the ROM's start-up into its wait for a key.
    run(1500000, 500000, "start-up");
    const std::string dir = ::testing::TempDir();
    for (zx_machine* m : {a.get(), b.get()}) {
        cas_configure(&m->cas, m->clock, machine_tape_level, m);
        const std::string name = dir + (m == a.get() ? "advance_a.wvl" : "advance_b.wvl");
        std::remove(name.c_str());
        ASSERT_EQ(cas_write_open(&m->cas, name.c_str(), true), 0);
        m->video.skip_reload = 0;
        for (uint16_t i = 0; i < 64; i++) poke(m, uint16_t(0x9000 + i), {uint8_t(i * 37 + 5)});
        poke(m, 0x8000, {
            0xDD, 0x21, 0x00, 0x90,  // ld ix,9000
            0x11, 0x40, 0x00,        // ld de,0040
            0x3E, 0xFF,              // ld a,ff
            0xCD, 0xC2, 0x04,        // call 04c2 (save bytes)
            0x76, 0x18, 0xFD,        // halt; jr back
            0xDD, 0x21, 0x00, 0xA0,  // 800f: ld ix,a000
            0x11, 0x40, 0x00,        // ld de,0040
            0x3E, 0xFF,              // ld a,ff
            0x37,                    // scf
            0xCD, 0x56, 0x05,        // call 0556 (load bytes)
            0x76, 0x18, 0xFD,        // halt; jr back
        });
        m->cpu->PC = 0x8000;
        cas_set_record(&m->cas, true);
        cas_set_play(&m->cas, true);
    }
    run(3 * ZX_BASE_CLOCK, 1000003, "saving");
    ASSERT_GT(b->cas.write_img->count, 3000u);
    for (zx_machine* m : {a.get(), b.get()}) {
        cas_stop(&m->cas);
        m->cas.pos = 0;
        m->cas.rem = 0;
        cas_set_play(&m->cas, true);
        m->cpu->PC = 0x800F;
        m->cpu->halted = 0;
    }
    run(3 * ZX_BASE_CLOCK, 777777, "loading");
    bool loaded = true;
    for (uint16_t i = 0; i < 64; i++) loaded = loaded && peek(b.get(), uint16_t(0xA000 + i)) == uint8_t(i * 37 + 5);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(b->cpu->PC, 0x801D);  // back in the HALT loop, past the HALT
}

// Stores into the screen memory by every path: 16-bit stores across page
// boundaries and the screen's edges, indexed stores and read-modify-write,
// EX (SP),HL, pushes of CALL, RST and the IM 2 interrupt with the stack
// across the bitmap and attribute pages, RLD, INIR from the floating bus,
// OTIR to the ULA, LDDR into the attributes from beyond them and LDIR
// within them.
TEST_F(advance, stores_into_the_screen_by_every_path) {
    ASSERT_TRUE(start(false));
    both([](zx_machine* m) {
        poke_interrupt_routine(m);
        poke(m, 0x90FF, {0x38, 0x00});  // IM 2 vector: the routine at 0x0038
        for (uint16_t i = 0; i < 0x1B00; i++) poke(m, uint16_t(0x4000 + i), {uint8_t(i * 151 + (i >> 7))});
        for (uint16_t i = 1; i < 0x10; i++) poke(m, uint16_t(0x9100 + i), {uint8_t(i * 29)});
        poke(m, 0x8000, {
            0x31, 0x01, 0x58,        // ld sp,5801
            0xDD, 0x21, 0xF0, 0x57,  // ld ix,57f0
            0xFD, 0x21, 0xF8, 0x5A,  // ld iy,5af8
            0x3E, 0x90,              // ld a,90
            0xED, 0x47,              // ld i,a
            0xED, 0x5E,              // im 2
            0xFB,                    // loop: ei
            0x2A, 0x00, 0x90,        // ld hl,(9000)
            0x23,                    // inc hl
            0x22, 0x00, 0x90,        // ld (9000),hl
            0x22, 0xFF, 0x57,        // ld (57ff),hl: bitmap and attributes
            0x22, 0xFF, 0x3F,        // ld (3fff),hl: ROM and screen
            0x22, 0xFF, 0x5A,        // ld (5aff),hl: attributes and beyond
            0xED, 0x5B, 0x00, 0x90,  // ld de,(9000)
            0xED, 0x53, 0xFF, 0x43,  // ld (43ff),de: two bitmap pages
            0xDD, 0x75, 0x0F,        // ld (ix+15),l
            0xFD, 0x74, 0x07,        // ld (iy+7),h
            0xDD, 0x34, 0x10,        // inc (ix+16)
            0xFD, 0xCB, 0x00, 0xFE,  // set 7,(iy+0)
            0xDD, 0x36, 0x80, 0x55,  // ld (ix-128),55
            0xE3,                    // ex (sp),hl
            0xE5,                    // push hl
            0xE1,                    // pop hl
            0xFF,                    // rst 38
            0x21, 0x10, 0x48,        // ld hl,4810
            0xED, 0x6F,              // rld
            0x21, 0x00, 0x50,        // ld hl,5000
            0x01, 0xFF, 0x20,        // ld bc,20ff
            0xED, 0xB2,              // inir
            0x21, 0x01, 0x91,        // ld hl,9101
            0x01, 0xFE, 0x10,        // ld bc,10fe
            0xED, 0xB3,              // otir
            0x21, 0xFF, 0x5A,        // ld hl,5aff
            0x11, 0x0F, 0x5B,        // ld de,5b0f
            0x01, 0x20, 0x00,        // ld bc,0020
            0xED, 0xB8,              // lddr
            0x21, 0x01, 0x58,        // ld hl,5801
            0x11, 0x00, 0x58,        // ld de,5800
            0x01, 0xFF, 0x02,        // ld bc,02ff
            0xED, 0xB0,              // ldir: the attributes move under the beam
            0xCD, 0x6F, 0x80,        // call 806f
            0x18, 0xA2,              // jr loop
            0xED, 0x73, 0xFE, 0x5A,  // 806f: ld (5afe),sp
            0xC9,                    // ret
        });
        m->cpu->PC = 0x8000;
        m->video.skip_reload = 0;
    });
    for (uint32_t chunk : {1u, 5u, 224u, 69888u})
        run(2 * 69888 + 999, chunk, "stores");
}

// Housekeeping ticks that change the machine while it runs: keys go down
// and up, the speed changes (and with it the frame skip), a reset, a
// snapshot saved; in between the monitor clocks and steps. The program
// polls the keyboard and the floating bus into the screen and the border.
struct tick_script {
    zx_machine* m = nullptr;
    int ticks = 0;
    std::string snap;
};
std::map<const void*, tick_script> scripts;

void scripted_check(void* ext) {
    tick_script& s = scripts[ext];
    zx_machine* m = s.m;
    const int n = ++s.ticks;
    m->kbd.rows[n % 8] ^= uint8_t(1u << (n % 5));
    switch (n) {
    case 4: set_speed(m, 3); break;
    case 7: emu_dispatch(m, "emu.reset", ""); break;
    case 9: snap_save(m, s.snap.c_str()); break;
    case 11: set_speed(m, 0); break;
    case 13: set_speed(m, 2); break;
    default: break;
    }
}

TEST_F(advance, ticks_that_change_the_machine) {
    ASSERT_TRUE(start(false));
    run_clock = {still_now, no_sleep, nullptr};
    const std::string dir = ::testing::TempDir();
    for (zx_machine* m : {a.get(), b.get()}) {
        scripts[m->term.get()] = {m, 0, dir + (m == a.get() ? "tick_a.snap" : "tick_b.snap")};
        m->term->check = scripted_check;
        poke_interrupt_routine(m);
        poke(m, 0x0000, {0xC3, 0x00, 0x80});  // jp 8000: also after the reset
        poke(m, 0x8000, {
            0x31, 0x00, 0x00,  // ld sp,0
            0x21, 0x00, 0x40,  // ld hl,4000
            0xED, 0x56,        // im 1
            0xFB,              // loop: ei
            0x3A, 0x00, 0x90,  // ld a,(9000)
            0x3C,              // inc a
            0x32, 0x00, 0x90,  // ld (9000),a
            0x47,              // ld b,a
            0x0E, 0xFE,        // ld c,fe
            0xED, 0x78,        // in a,(c): the half-rows of the counter
            0x77,              // ld (hl),a
            0x2C,              // inc l
            0xD3, 0xFE,        // out (fe),a
            0xDB, 0xFF,        // in a,(ff)
            0x77,              // ld (hl),a
            0x18, 0xEA,        // jr loop
        });
        m->cpu->PC = 0x8000;
    }
    run_mixed(16 * 16384 + 5000, 7777, "through the ticks");
    EXPECT_EQ(b->speed, 2u);
    EXPECT_EQ(b->video.skip_reload, 1u);
    const std::string sa = dir + "tick_a.snap", sb = dir + "tick_b.snap";
    std::ifstream fa(sa, std::ios::binary), fb(sb, std::ios::binary);
    const std::string da((std::istreambuf_iterator<char>(fa)), {}), db((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_GT(da.size(), 0x4000u);
    EXPECT_TRUE(da == db) << "the snapshots differ";
    std::remove(sa.c_str());
    std::remove(sb.c_str());
    scripts.clear();
}

// A loader-like loop polls EAR while short pulses of uneven length play,
// so that edges fall inside its IN at every offset, keeps the samples and
// echoes them to the speaker and MIC at its OUT's I/O cycle; then a loop
// beeps and records a count's bits, then beeps alone (the border and MIC
// unchanged). The speaker writes a WAV file: the
// samples, the recording and the sound come out the same cycle by cycle
// and running ahead.
TEST_F(advance, tape_polling_and_beeper_at_their_io_cycles) {
    ASSERT_TRUE(start(false));
    const std::string dir = ::testing::TempDir();
    std::string wav[2];
    for (zx_machine* m : {a.get(), b.get()}) {
        const int k = m == a.get() ? 0 : 1;
        wav[k] = dir + (k ? "advance_beep_b.wav" : "advance_beep_a.wav");
        std::remove(wav[k].c_str());
        ASSERT_EQ(spk_configure(&m->speaker, ("wav:wav=" + wav[k]).c_str(), 500, 44100, 0), 0);
        cas_configure(&m->cas, m->clock, machine_tape_level, m);
        m->cas.read_img = tape_new();
        m->cas.read_img->clock = m->clock;
        for (uint32_t i = 0; i < 20000; i++)
            ASSERT_EQ(tape_add_pulse(m->cas.read_img.get(), 30 + i * 97 % 251, (i & 1) ? 1 : -1), 0);
        m->cas.write_img = tape_new();
        m->cas.write_img->clock = m->clock;
        poke(m, 0x8000, {
            0x21, 0x00, 0xA0,  // ld hl,a000
            0xDB, 0xFE,        // loop: in a,(fe)
            0x77,              // ld (hl),a
            0x2C,              // inc l
            0xE6, 0x40,        // and 40
            0x0F, 0x0F,        // rrca; rrca: EAR onto the speaker bit
            0x4F,              // ld c,a
            0x0F,              // rrca: and onto MIC
            0xB1,              // or c
            0xD3, 0xFE,        // out (fe),a
            0x18, 0xF1,        // jr loop
        });
        poke(m, 0x8020, {
            0x14,              // inc d
            0x7A,              // ld a,d
            0xE6, 0x18,        // and 18
            0xD3, 0xFE,        // out (fe),a: speaker and MIC from the count
            0x18, 0xF8,        // jr 8020
        });
        poke(m, 0x8030, {
            0x14,              // inc d
            0x7A,              // ld a,d
            0xE6, 0x10,        // and 10
            0xD3, 0xFE,        // out (fe),a: the speaker alone
            0x18, 0xF8,        // jr 8030
        });
        m->cpu->PC = 0x8000;
        cas_set_play(&m->cas, true);
    }
    for (uint32_t chunk : {1u, 7u, 224u, 5000u, 69888u}) run(400000, chunk, "polling");
    for (zx_machine* m : {a.get(), b.get()}) {
        cas_set_record(&m->cas, true);  // a count's bits onto the tape now
        m->cpu->PC = 0x8020;
    }
    for (uint32_t chunk : {3u, 1000u, 69888u}) run(300000, chunk, "recording");
    EXPECT_GT(b->cas.write_img->count, 1000u);
    for (zx_machine* m : {a.get(), b.get()}) m->cpu->PC = 0x8030;
    for (uint32_t chunk : {5u, 1000u, 69888u}) run(300000, chunk, "beeping");
    for (zx_machine* m : {a.get(), b.get()}) spk_close(&m->speaker);
    std::ifstream fa(wav[0], std::ios::binary), fb(wav[1], std::ios::binary);
    const std::string sa((std::istreambuf_iterator<char>(fa)), {}), sb((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_GT(sa.size(), 50000u);
    EXPECT_TRUE(sa == sb);
}

// A deck that has recorded silence for over 20 minutes stores the pending
// pulse when its count would overflow, whichever way the machine runs.
TEST_F(advance, recording_at_the_count_limit) {
    ASSERT_TRUE(start(false));
    const std::string dir = ::testing::TempDir();
    for (zx_machine* m : {a.get(), b.get()}) {
        cas_configure(&m->cas, m->clock, machine_tape_level, m);
        const std::string name = dir + (m == a.get() ? "limit_a.wvl" : "limit_b.wvl");
        std::remove(name.c_str());
        ASSERT_EQ(cas_write_open(&m->cas, name.c_str(), true), 0);
        cas_set_record(&m->cas, true);
        cas_set_play(&m->cas, true);
        poke(m, 0x8000, {0x18, 0xFE});  // jr $
        m->cpu->PC = 0x8000;
        m->cas.count = UINT32_MAX - 3000;
    }
    run(10000, 10000, "past the limit");
    EXPECT_LT(b->cas.count, 10000u);
}

TEST(advance_stop, stops_on_request) {
    auto m = make_machine({.terminal = false});
    m->stop_request = 1;
    EXPECT_EQ(machine_advance(m.get(), 100), 0u);
    m->stop_request = 0;
    EXPECT_EQ(machine_advance(m.get(), 100), 100u);
    EXPECT_EQ(m->cycles, 100u);
}

// machine_advance_watch against instruction-by-instruction clocking: at
// every watched instruction the second machine stops exactly where the
// first, clocked cycle by cycle, finishes that instruction, and no watched
// instruction is passed over.
struct watch_run {
    zx_machine* ref;   // clocked cycle by cycle up to each stop
    zx_machine* fast;  // under the watch
    run_watch w;
    uint32_t stops = 0, limit = 0;

    bool is_watched(uint16_t pc) const { return w.every || (w.at[pc >> 3] >> (pc & 7) & 1); }
    static bool check(void* ext) {
        auto* r = static_cast<watch_run*>(ext);
        zx_machine* a = r->ref;
        const uint32_t target = r->fast->cpu->insn_count;
        while (a->cpu->insn_count != target) {
            const uint32_t insns = a->cpu->insn_count;
            machine_clock(a);
            if (a->cpu->insn_count != insns && a->cpu->insn_count != target &&
                r->is_watched(a->cpu->PC)) {
                ADD_FAILURE() << "watched PC " << a->cpu->PC << " passed over";
                return true;
            }
        }
        expect_same_machine(a, r->fast, "at a watched instruction");
        return ++r->stops == r->limit || ::testing::Test::HasFailure();
    }
};

TEST_F(advance, watched_instructions_stop_where_clocking_does) {
    ASSERT_TRUE(start(false));
    both([](zx_machine* m) {
        poke_interrupt_routine(m);
        poke(m, 0x8000, {
            0x31, 0x00, 0x58,  // ld sp,5800: the stack in the screen memory
            0xFB,              // loop: ei
            0x76,              // halt
            0x21, 0x00, 0x40,  // ld hl,4000
            0x11, 0x01, 0x40,  // ld de,4001
            0x01, 0x00, 0x01,  // ld bc,0100
            0xED, 0xB0,        // ldir
            0xD3, 0xFE,        // out (fe),a
            0x10, 0xFE,        // djnz $
            0x18, 0xEE,        // jr loop
        });
        m->cpu->PC = 0x8000;
        m->cpu->im = 1;
    });
    static uint8_t map[0x2000];
    struct row {
        std::vector<uint16_t> pcs;
        bool every;
        uint32_t limit;
        const char* when;
    };
    const row rows[] = {
        {{0x8005, 0x0038, 0x8011}, false, 300, "after HALT, interrupt, DJNZ"},
        {{0x8000}, false, 2, "never reached"},
        {{}, true, 3000, "every instruction"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.when);
        std::memset(map, 0, sizeof map);
        for (uint16_t pc : r.pcs) map[pc >> 3] = uint8_t(map[pc >> 3] | 1u << (pc & 7));
        watch_run wr{a.get(), b.get(), {}};
        wr.w.at = map;
        wr.w.every = r.every;
        wr.w.check = watch_run::check;
        wr.w.ext = &wr;
        wr.limit = r.limit;
        const uint64_t n = 20 * 69888 + 77;
        const uint64_t ran = machine_advance_watch(b.get(), n, &wr.w);
        if (HasFailure()) return;
        EXPECT_EQ(wr.stops == r.limit, ran < n);
        while (a->cycles != b->cycles) machine_clock(a.get());
        expect_same_machine(a.get(), b.get(), "at the end");
        if (r.pcs.size() == 1) EXPECT_EQ(wr.stops, 0u);
        else EXPECT_GT(wr.stops, 0u);
    }
}

} // namespace
