/*
 * Checks how the emulated machine is held to real time, with the host's clock and sleep replaced
 * by a fake that moves only when a test or a sleep moves it. The fixture hooks that fake into the
 * global run_clock, builds a machine and restarts its pacing. Most pacing tests then call
 * machine_pace directly, one call standing for 16384 cycles, while others go through machine_clock
 * or machine_run to reach it by the normal route. The rest check how speed changes and speed
 * messages alter the pacing state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../spectrum/machine_fixture.h"
#include "../support/log_capture.h"
#include "common/log.h"
#include "spectrum/run.h"

namespace {

// A host clock the test moves by hand; sleeping advances it.
struct fake_host {
    uint32_t now_us = 1000;
    bool readable = true;
    int sleeps = 0;
};

bool fake_now(void* ext, uint32_t* us) {
    auto* h = static_cast<fake_host*>(ext);
    if (!h->readable) return false;
    *us = h->now_us;
    return true;
}

void fake_sleep(void* ext, uint32_t ms) {
    auto* h = static_cast<fake_host*>(ext);
    h->sleeps++;
    h->now_us += ms * 1000;
}

struct pacing : ::testing::Test {
    fake_host host;
    std::unique_ptr<zx_machine> m;

    void SetUp() override {
        // run_clock is global and now points into this fixture, so TearDown has to put the default
        // back before the fixture is gone.
        run_clock = {fake_now, fake_sleep, &host};
        m = make_machine({.terminal = false});
        ASSERT_TRUE(m);
        pacing_restart(m.get());
    }
    void TearDown() override { run_clock_default(); }

    // The pacing part of n housekeeping ticks.
    void ticks(int n) {
        for (int i = 0; i < n; i++) machine_pace(m.get());
    }
};

TEST_F(pacing, check_every_140000_cycles_with_remainder_carried) {
    ticks(8);
    EXPECT_EQ(m->sync_acc, 8u * 16384);
    EXPECT_EQ(host.sleeps, 0);
    ticks(1);  // 147456 >= 140000: a check, ahead by 40 ms, one sleep
    EXPECT_EQ(host.sleeps, 1);
    // 147456 - 140000 leaves 7456 cycles for the next check. The balance is 0 because the fake
    // sleep lasts exactly the 40 ms asked for.
    EXPECT_EQ(m->sync_acc, 9u * 16384 - 140000);
    EXPECT_EQ(m->sync_balance, 0);
}

TEST_F(pacing, keeps_real_time_when_the_host_is_fast) {
    // 50 emulated seconds at speed 1 with a host that takes no time at all:
    // the sleeps make up the emulated time exactly.
    const uint32_t start = host.now_us;
    const uint64_t cycles = 50ull * 3500000;
    // 10681 whole ticks fit, which gives 1249 checks of 40 ms, or 49.96 s; the tolerance below
    // covers the unfinished last check.
    for (uint64_t c = 0; c + 16384 <= cycles; c += 16384) machine_pace(m.get());
    double host_s = (host.now_us - start) / 1e6;
    EXPECT_NEAR(host_s, 50.0, 0.05);
}

TEST_F(pacing, no_sleep_when_the_host_is_slow) {
    for (int i = 0; i < 9 * 20; i++) {
        // The ull matters, as 16384 * 1000000 does not fit in 32 bits. Each tick costs 4781 us
        // against about 4681 us of emulated time, so the debt stays near 20 ms, far from the
        // one-second limit.
        host.now_us += 16384 * 1000000ull / 3500000 + 100;  // a bit slower than real time
        machine_pace(m.get());
    }
    EXPECT_EQ(host.sleeps, 0);
    EXPECT_LT(m->sync_balance, 0);
}

TEST_F(pacing, a_stall_is_forgiven_one_second_per_check) {
    log_capture log;
    ticks(9);
    host.now_us += 3000000;  // the host stalls for 3 s
    ticks(9);
    EXPECT_EQ(log.count("system too slow, skipping 1 second\n"), 1);
    // 40 ms gained less 3 s lost is -2.96 s, and one forgiven second leaves -1.96 s. The next
    // check brings it to -0.92 s.
    EXPECT_LT(m->sync_balance, -1000000);
    ticks(9);
    EXPECT_EQ(log.count("system too slow, skipping 1 second\n"), 2);
    EXPECT_GT(m->sync_balance, -1000000);
    const int sleeps = host.sleeps;
    // These 180 ticks make 21 checks and win back 0.84 s, just short of the 0.92 s owed, so the
    // balance stays negative throughout.
    for (int i = 0; i < 9 * 20; i++) machine_pace(m.get());  // debt of < 1 s: no sleeping
    EXPECT_EQ(host.sleeps, sleeps);
    EXPECT_EQ(log.count("system too slow"), 2);
}

TEST_F(pacing, unreadable_host_time_sleeps_on_every_check) {
    host.readable = false;
    pacing_restart(m.get());
    EXPECT_EQ(m->sync_time, 0u);
    // 45 ticks are 737280 cycles, enough for five checks.
    ticks(9 * 5);
    EXPECT_EQ(host.sleeps, 5);
}

TEST_F(pacing, speed_zero_does_not_pace) {
    set_speed(m.get(), 0);
    for (uint32_t i = 0; i < 10 * 16384; i++) machine_clock(m.get());
    EXPECT_EQ(host.sleeps, 0);
}

TEST_F(pacing, machine_clock_paces_through_the_tick) {
    for (uint32_t i = 0; i < 9 * 16384; i++) machine_clock(m.get());
    EXPECT_EQ(host.sleeps, 1);
    EXPECT_EQ(m->cycles_div, 0u);
    EXPECT_EQ(m->cycles, 9u * 16384);
}

TEST_F(pacing, set_speed_factors) {
    // Neighbouring rows need different factors, since setting the current speed again would leave
    // the 777 balance in place.
    struct { uint32_t factor, sync_clock, skip; const char* log; } cases[] = {
        {3, 3 * 3500000, 2, "set speed to 3\n"},
        {0, 0, 16, "set speed to max\n"},
        {1, 3500000, 0, "set speed to 1\n"},
        {8, 8 * 3500000, 7, "set speed to 8\n"},
        {1228, 1228u * 3500000u, 0, "set speed to 1228\n"},  // wrapped product
    };
    for (auto& c : cases) {
        log_capture log;
        host.now_us += 12345;
        m->sync_balance = 777;
        set_speed(m.get(), c.factor);
        EXPECT_EQ(m->speed, c.factor);
        EXPECT_EQ(m->sync_clock, c.sync_clock) << c.factor;
        // For the wrapped 1228 case sync_clock is 3032704: the division gives 0, the -1 wraps
        // around, and the added 1 brings it back to 0.
        uint32_t skip = c.sync_clock ? c.sync_clock / 3500000 - 1 + (c.sync_clock < 3500000) : 16;
        EXPECT_EQ(m->video.skip_reload, skip) << c.factor;
        EXPECT_EQ(m->sync_balance, 0);
        EXPECT_EQ(m->sync_time, host.now_us);
        EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
    EXPECT_EQ(m->video.skip_reload, 0u);  // 1228 x 3.5 MHz wraps below the clock
}

TEST_F(pacing, same_speed_changes_nothing) {
    log_capture log;
    m->sync_balance = 777;
    set_speed(m.get(), m->speed);
    EXPECT_EQ(m->sync_balance, 777);
    EXPECT_EQ(log.text(), "");
}

TEST_F(pacing, speed_messages) {
    // Rows build on each other: a rejected value must leave the speed of the last accepted row,
    // here the 8 from octal "010".
    struct { const char* value; int result; uint32_t speed; } speed[] = {
        {"3", 0, 3}, {"0", 0, 0}, {"0x2", 0, 2}, {"010", 0, 8},
        {"abc", 1, 8}, {"2x", 1, 8}, {"", 1, 8},
        // Not an unsigned 32-bit number.
        {"-1", 1, 8}, {"-0", 1, 8}, {"0x100000000", 1, 8}, {"99999999999999999999", 1, 8},
        {"4294967295", 0, 4294967295u},
    };
    for (auto& c : speed) {
        EXPECT_EQ(speed_message(m.get(), c.value), c.result) << c.value;
        EXPECT_EQ(m->speed, c.speed) << c.value;
    }
    // The value is added to the `from` speed and the result is held at 1 or more, so 2 with "-5"
    // gives 1. 3 + 4294967292 just fits in 32 bits; one more is refused.
    struct { uint32_t from; const char* value; int result; uint32_t speed; } step[] = {
        {2, "-5", 0, 1}, {0, "-5", 0, 1}, {1, "+1", 0, 2}, {4, "-1", 0, 3},
        {3, "x", 1, 3}, {3, "1.5", 1, 3},
        // Sums beyond 32 bits are bad; far below zero is still 1.
        {3, "4294967292", 0, 4294967295u}, {3, "4294967293", 1, 3},
        {3, "9223372036854775807", 1, 3}, {3, "99999999999999999999", 1, 3},
        {3, "-9223372036854775808", 0, 1},
    };
    for (auto& c : step) {
        set_speed(m.get(), c.from);
        EXPECT_EQ(speed_step_message(m.get(), c.value), c.result) << c.value;
        EXPECT_EQ(m->speed, c.speed) << c.from << " " << c.value;
    }
}

// A terminal whose input poll asks the machine to stop on its third call.
struct stopping_term : term_device {
    zx_machine* m = nullptr;
    int polls = 0;
};

void stop_check(void* ext) {
    auto* t = static_cast<stopping_term*>(ext);
    if (++t->polls == 3) t->m->stop_request = 1;
}

TEST_F(pacing, run_stops_at_the_cycle_that_requested_it) {
    auto owned = std::make_unique<stopping_term>();
    owned->check = stop_check;
    // Deletes through the concrete type, because the callback receives only a void pointer.
    owned->del = [](void* ext) { std::unique_ptr<stopping_term>(static_cast<stopping_term*>(ext)); };
    owned->m = m.get();
    m->term.reset(owned.release());
    set_speed(m.get(), 0);
    // A request left over from before the run must not end it; only the one raised by the third
    // poll, at cycle 49152, may.
    m->stop_request = 1;
    machine_run(m.get());
    EXPECT_EQ(m->cycles, 3u * 16384);
    EXPECT_EQ(m->stop_request, 1u);
}

} // namespace
