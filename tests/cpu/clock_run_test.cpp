// Clocking in large steps against one cycle at a time: the port callbacks
// see the same cycle count, and a halted CPU counts the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu_fixture.h"

namespace {

struct timed_ports : test_machine {
    std::vector<uint32_t> times;  // clk_total at each port access
    timed_ports() {
        z80_set_ports(cpu.get(), this, timed_in, this, timed_out);
        // A loop of port accesses between instructions of different lengths,
        // then HALT with interrupts enabled.
        load(0x0000, {
            0x31, 0x00, 0x80,  // ld sp,8000
            0xED, 0x56,        // im 1
            0xDB, 0xFE,        // in a,(fe)
            0xD3, 0xFE,        // out (fe),a
            0xDD, 0x7E, 0x05,  // ld a,(ix+5)
            0xED, 0x78,        // in a,(c)
            0xE3,              // ex (sp),hl
            0xED, 0x79,        // out (c),a
            0xFB,              // ei
            0x76,              // halt
        });
        load(0x0038, {0xD3, 0x01, 0xC3, 0x05, 0x00});  // out (1),a; jp 0005
    }
    static uint8_t timed_in(void* ext, uint16_t) {
        auto* t = static_cast<timed_ports*>(ext);
        t->times.push_back(t->cpu->clk_total);
        return 0;
    }
    static void timed_out(void* ext, uint16_t, uint8_t) {
        auto* t = static_cast<timed_ports*>(ext);
        t->times.push_back(t->cpu->clk_total);
    }
};

TEST(clock_run, large_steps_see_the_cycle_of_each_instruction) {
    timed_ports one;
    for (int i = 0; i < 1000; i++) {
        if (i == 500) z80_set_int(one.cpu.get(), 1);  // wakes the HALT
        z80_clock(one.cpu.get(), 1);
    }
    // The cycle in which each port instruction starts, counted from 1.
    ASSERT_GE(one.times.size(), 6u);
    EXPECT_EQ(one.times[0], 7u + 10 + 8);  // ld sp in cycle 7, im 1 in 17
    for (uint32_t step : {2u, 7u, 499u, 500u, 1000u}) {
        timed_ports big;
        for (uint32_t done = 0; done < 1000; done += step) {
            if (done <= 500 && 500 < done + step) {
                z80_clock(big.cpu.get(), 500 - done);
                z80_set_int(big.cpu.get(), 1);
                z80_clock(big.cpu.get(), done + step - 500);
            } else {
                z80_clock(big.cpu.get(), std::min(step, 1000 - done));
            }
        }
        SCOPED_TRACE(step);
        EXPECT_EQ(big.times, one.times);
        EXPECT_EQ(big.cpu->clk_total, one.cpu->clk_total);
        EXPECT_EQ(big.cpu->delay, one.cpu->delay);
        EXPECT_EQ(big.cpu->insn_count, one.cpu->insn_count);
        EXPECT_EQ(big.cpu->halted, one.cpu->halted);
        EXPECT_EQ(big.cpu->PC, one.cpu->PC);
    }
}

// The CPU's state where a watched run stops.
struct stop_state {
    uint32_t insns, clk, delay;
    uint16_t pc;
    uint8_t r;
    bool operator==(const stop_state&) const = default;
};
stop_state state_of(const z80_cpu* c) { return {c->insn_count, c->clk_total, c->delay, c->PC, c->R}; }

// A loop in the contended half of the memory: a block copy, a call to a
// counting loop, HALT woken by the frame interrupt (IM 1, the handler
// re-enabling interrupts).
struct watched_loop : test_machine {
    static constexpr uint32_t FRAME = 69888;
    std::vector<uint8_t> table;
    explicit watched_loop(bool contended) {
        map_all();
        load(0x6000, {
            0x31, 0x00, 0x70,  // ld sp,7000
            0xED, 0x56,        // im 1
            0xFB,              // ei
            0x21, 0x00, 0x40,  // loop: ld hl,4000
            0x11, 0x00, 0x41,  // ld de,4100
            0x01, 0x20, 0x00,  // ld bc,0020
            0xED, 0xB0,        // ldir
            0xCD, 0x20, 0x60,  // call 6020
            0x76,              // halt
            0x18, 0xEF,        // jr loop
        });
        load(0x6020, {0x06, 0x05, 0x10, 0xFE, 0xC9});  // ld b,5; djnz $; ret
        load(0x0038, {0x3C, 0xFB, 0xC9});              // inc a; ei; ret
        cpu->PC = 0x6000;
        if (contended) {
            table.assign(FRAME + Z80_CONTEND_PAD, 0);
            const uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
            for (uint32_t line = 0; line < 192; line++)
                for (uint32_t k = 0; k < 128; k++)
                    table[14335 + line * 224 + k] = pattern[k % 8];
            z80_set_contention(cpu.get(), table.data(), FRAME, 0xFFFFull << 16);
        }
    }
};

// A check that sees the CPU at each watched instruction and ends the run at
// every fifth.
struct counting_check {
    const z80_cpu* cpu;
    std::vector<stop_state> seen;
    static bool check(void* ext) {
        auto* k = static_cast<counting_check*>(ext);
        k->seen.push_back(state_of(k->cpu));
        return k->seen.size() % 5 == 0;
    }
};

// Watching marked addresses (or every instruction) inside the CPU's own
// loop stops, or calls the check, where one cycle at a time sees PC land on
// them, with the same state, and runs on to the same end; with and without
// contention.
TEST(clock_run, watched_runs_stop_where_single_cycles_land) {
    static uint8_t marks[8192];
    for (uint16_t pc : {0x0038, 0x600F, 0x6011, 0x6022, 0x6015}) marks[pc >> 3] |= uint8_t(1u << (pc & 7));
    constexpr uint32_t frames = 3;
    for (int run = 0; run < 8; run++) {
        const bool contended = run & 1, every = run & 2, checked = run & 4;
        SCOPED_TRACE(std::string(contended ? "contended" : "plain") + (every ? ", every instruction" : "") +
                     (checked ? ", checked" : ""));
        watched_loop one(contended), big(contended);
        std::vector<stop_state> want, got;
        for (uint32_t f = 0; f < frames; f++) {
            z80_hold_int(one.cpu.get(), one.cpu->clk_total, one.cpu->clk_total + 33);
            for (uint32_t i = 0; i < watched_loop::FRAME; i++) {
                const uint32_t insns = one.cpu->insn_count;
                z80_clock(one.cpu.get(), 1);
                const uint16_t pc = one.cpu->PC;
                if (one.cpu->insn_count != insns && (every || (marks[pc >> 3] >> (pc & 7) & 1)))
                    want.push_back(state_of(one.cpu.get()));
            }
        }
        counting_check k{big.cpu.get(), {}};
        z80_watch w;
        w.at = every ? nullptr : marks;
        if (checked) {
            w.check = counting_check::check;
            w.ext = &k;
        }
        for (uint32_t f = 0; f < frames; f++) {
            z80_hold_int(big.cpu.get(), big.cpu->clk_total, big.cpu->clk_total + 33);
            for (uint32_t left = watched_loop::FRAME; left;) {
                bool stopped = false;
                const uint32_t chunk = std::min(left, 7001u);
                const uint32_t ran = z80_clock_watch(big.cpu.get(), chunk, &w, &stopped);
                ASSERT_TRUE(ran > 0 && (stopped || ran == chunk));
                if (stopped) got.push_back(state_of(big.cpu.get()));
                left -= ran;
            }
        }
        EXPECT_GT(want.size(), 100u);
        if (checked) {
            EXPECT_EQ(k.seen, want);
            std::vector<stop_state> fifths;
            for (size_t i = 4; i < want.size(); i += 5) fifths.push_back(want[i]);
            EXPECT_EQ(got, fifths);
        } else {
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(state_of(big.cpu.get()), state_of(one.cpu.get()));
        EXPECT_EQ(big.mem, one.mem);
    }
}

} // namespace

