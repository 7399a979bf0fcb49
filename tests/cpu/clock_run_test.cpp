// Clocking in large steps against one cycle at a time: the port callbacks
// see the same cycle count, and a halted CPU counts the same time.
#include <gtest/gtest.h>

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

} // namespace
