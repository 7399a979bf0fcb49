// The run loop: one call of machine_clock per emulated CPU cycle.
//
// A cycle is: count, video, cassette, the housekeeping tick every 16384
// cycles (speaker catch-up, pacing against host time, terminal polling),
// then the CPU. Pacing credits 40 000 us of emulated time every
// sync_clock / 25 cycles and debits the host time that passed; while the
// emulation is ahead it sleeps 40 ms at a time, and a debt of more than a
// second is forgiven one second per check.
#pragma once
#include <cstdint>

#include "cpu/z80.h"
#include "spectrum/cassette.h"
#include "spectrum/machine.h"
#include "spectrum/video.h"

// Host time and sleep, replaceable for tests. now() returns false when the
// time cannot be read.
struct run_host_clock {
    bool (*now)(void* ext, uint32_t* us);
    void (*sleep_ms)(void* ext, uint32_t ms);
    void* ext;
};
// The clock the pacing uses; the host's by default.
extern run_host_clock run_clock;
void run_clock_default();

constexpr uint32_t SYNC_STEP_US = 40000;
constexpr int32_t SYNC_DEBT_LIMIT_US = 1000000;

// Clears stop_request and restarts pacing, then clocks until stop_request
// is nonzero. Breakpoints are not checked. A stop request from a signal
// takes effect by the next housekeeping tick at the latest.
void machine_run(zx_machine* m);
// Runs up to n cycles, fewer when stop_request becomes nonzero; returns the
// number run. The result equals n calls of machine_clock, with one
// exception: frames that will not be shown are not drawn into the video's
// `pixels`. Between the cycles that need the whole per-cycle step (frame
// ends, ticks, tape pulse ends) the CPU runs instruction by instruction
// while the video and the counters follow lazily; the port callbacks, and
// writes to screen bytes the beam fetches before the write lands, bring
// them up to the current instruction's cycle first (machine_catch_up).
uint64_t machine_advance(zx_machine* m, uint64_t n);
// Watching instructions: after every instruction (or interrupt acceptance)
// that leaves PC on an address set in `at` (65536 bits, bit a & 7 of byte
// a >> 3; null for none), or after every one when `every` is set,
// machine_advance_watch calls check(ext) with the machine up to date at
// that instruction's cycle, exactly as after the machine_clock call that
// ran it; true from check ends the run. A check that reads and changes
// only the CPU record (cpu_only) may instead run inside a run ahead, while
// the rest of the machine lags behind; the machine is up to date when the
// run ends.
struct run_watch {
    const uint8_t* at = nullptr;
    bool every = false;
    bool cpu_only = false;
    bool (*check)(void* ext) = nullptr;
    void* ext = nullptr;
};
// machine_advance with a watch; returns the cycles run, fewer than n when
// check ended the run or stop_request became nonzero.
uint64_t machine_advance_watch(zx_machine* m, uint64_t n, const run_watch* w);
// While machine_advance lets the CPU run ahead: brings the video, the cycle
// counters and the cassette's count up to the cycle of the instruction now
// executing. Does nothing otherwise.
void machine_catch_up_now(zx_machine* m);
inline void machine_catch_up(zx_machine* m) {
    if (m->video.deferred) [[unlikely]]
        machine_catch_up_now(m);
}
// Restarts pacing: sync_acc, sync_balance 0, sync_time the host time.
void pacing_restart(zx_machine* m);
// The run set-up of the stepping commands: stop_request 0 and pacing
// restarted.
void run_setup(zx_machine* m);

// The 16384-cycle housekeeping; out of line.
void machine_tick(zx_machine* m);
// One pacing step of the tick (exposed for tests).
void machine_pace(zx_machine* m);

void set_speed(zx_machine* m, uint32_t factor);
// "emu.cpu.speed" and "emu.cpu.speed.step" values: 0 done, 1 bad number.
int speed_message(zx_machine* m, const char* value);
int speed_step_message(zx_machine* m, const char* value);

inline void machine_clock(zx_machine* m) {
    m->cycles++;
    m->cycles_div++;
    video_clock(&m->video);
    cas_step(&m->cas);
    if (m->cycles_div > ZX_TICK_CYCLES - 1) [[unlikely]]
        machine_tick(m);
    z80_clock(m->cpu.get(), 1);
}
