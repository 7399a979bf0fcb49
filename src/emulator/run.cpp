/*
 * Runs the machine cycle by cycle and holds it to host time. machine_run clears the stop request
 * and pacing state, then repeats machine_advance, which skips stretches where nothing happens and
 * gives the remaining cycles to machine_clock. machine_tick does the periodic work: sound, pacing
 * and the terminal's check. Host time and sleeping go through run_clock, and a sync_clock of 0
 * turns pacing off.
 */
#include "emulator/run.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "emulator/log.h"
#include "sound/speaker.h"
#include "terminal/term.h"

namespace {

// The 32-bit microsecond count wraps about every 71 minutes. Pacing takes unsigned differences,
// which stay right across one wrap.
bool host_now(void*, uint32_t* us) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return false;
    *us = uint32_t(uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec));
    return true;
}

void host_sleep_ms(void*, uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    // A signal ends the sleep early, which lets a stop take effect at once.
    nanosleep(&ts, nullptr);
}

uint32_t time_or_zero() {
    uint32_t t = 0;
    if (!run_clock.now(run_clock.ext, &t)) t = 0;
    return t;
}

} // namespace

run_host_clock run_clock = {host_now, host_sleep_ms, nullptr};

void run_clock_default() { run_clock = {host_now, host_sleep_ms, nullptr}; }

void pacing_restart(zx_machine* m) {
    m->sync_acc = 0;
    m->sync_balance = 0;
    m->sync_time = time_or_zero();
}

void run_setup(zx_machine* m) {
    m->stop_request = 0;
    pacing_restart(m);
}

namespace {

// Cycles from now in which machine_clock would only count: no instruction
// starts (a halted CPU without an acceptable interrupt only counts), no
// line ends, no housekeeping tick, no tape pulse ends.
uint32_t quiet_cycles(const zx_machine* m) {
    const z80_cpu* cpu = m->cpu.get();
    uint32_t k = ZX_TICK_CYCLES - 1 - m->cycles_div;
    const zx_video& v = m->video;
    if (v.line_clock + 1 >= v.line_cycles) return 0;
    // The cycle that ends the line is left to machine_clock: with 224 cycles a line and line_clock
    // at 200, at most 23 are quiet.
    k = std::min(k, v.line_cycles - 1 - v.line_clock);
    if (!(cpu->halted && !(cpu->int_pending && cpu->iff1))) {
        if (cpu->delay <= 1) return 0;
        k = std::min(k, cpu->delay - 1);
    }
    const cas_deck& d = m->cas;
    // A recording deck only counts upwards, so it sets no bound here.
    if (d.running && !d.record) {
        if (d.count <= 1) return 0;
        k = std::min(k, d.count - 1);
    }
    return k;
}

// k quiet cycles at once.
void skip_cycles(zx_machine* m, uint32_t k) {
    m->cycles += k;
    m->cycles_div += k;
    zx_video* v = &m->video;
    const uint32_t fc = v->frame_clock, lc = v->line_clock;
    // Visits the multiples of 4 that the skipped stretch covers: from frame clock 5 with k = 8, it
    // draws at 8 and 12. in_screen is cleared before the first draw at line clock 128 or later.
    for (uint32_t d = (fc + 3) & ~3u; d < fc + k; d += 4) {
        if (lc + (d - fc) >= 128) v->in_screen = 0;
        video_draw8(v);
    }
    v->frame_clock = fc + k;
    v->line_clock = lc + k;
    if (v->line_clock >= 128) v->in_screen = 0;
    cas_deck* d = &m->cas;
    if (d->running) {
        if (d->record) d->count += k;
        else d->count -= k;
    }
    z80_cpu* cpu = m->cpu.get();
    cpu->clk_total += k;
    // A halted CPU counts its delay down to 1 and stays there.
    cpu->delay = cpu->delay > k ? cpu->delay - k : 1;
}

} // namespace

uint64_t machine_advance(zx_machine* m, uint64_t n) {
    uint64_t done = 0;
    while (done < n && m->stop_request.load(std::memory_order_relaxed) == 0) {
        // One cycle is kept back for the machine_clock call below, so the total never passes n:
        // with n = 10 and 50 quiet cycles, 9 are skipped and 1 is clocked.
        uint64_t k = std::min<uint64_t>(quiet_cycles(m), n - done - 1);
        if (k) {
            skip_cycles(m, uint32_t(k));
            done += k;
        }
        machine_clock(m);
        done++;
    }
    return done;
}

void machine_run(zx_machine* m) {
    run_setup(m);
    while (m->stop_request.load(std::memory_order_relaxed) == 0) machine_advance(m, ~0ull);
}

void machine_pace(zx_machine* m) {
    uint32_t acc = m->sync_acc + ZX_TICK_CYCLES;
    // A pacing step is a twenty-fifth of a second of machine time: 140,000 cycles at a sync_clock
    // of 3,500,000. Cycles beyond it carry over to the next step.
    uint32_t limit = m->sync_clock / 25;
    if (acc < limit) {
        m->sync_acc = acc;
        return;
    }
    m->sync_acc = acc - limit;
    uint32_t t = 0, elapsed = 0;
    if (run_clock.now(run_clock.ext, &t)) {
        elapsed = t - m->sync_time;
        m->sync_time = t;
    }
    // The balance is how far the machine is ahead of the host, in microseconds. If each step takes
    // three quarters of its time, the balance grows by a quarter step and the fourth step sleeps.
    // The time really slept is then subtracted, so oversleeping shortens later waits.
    m->sync_balance = int32_t(uint32_t(m->sync_balance) + SYNC_STEP_US - elapsed);
    if (m->sync_balance > int32_t(SYNC_STEP_US) - 1) {
        run_clock.sleep_ms(run_clock.ext, SYNC_STEP_US / 1000);
        uint32_t t2 = 0;
        if (run_clock.now(run_clock.ext, &t2)) {
            m->sync_balance = int32_t(uint32_t(m->sync_balance) - (t2 - m->sync_time));
            m->sync_time = t2;
        }
    }
    if (m->sync_balance < -SYNC_DEBT_LIMIT_US) {
        log_debug("system too slow, skipping 1 second\n");
        m->sync_balance += SYNC_DEBT_LIMIT_US;
    }
}

void machine_tick(zx_machine* m) {
    // Subtracting instead of zeroing keeps cycles already counted towards the next tick.
    m->cycles_div -= ZX_TICK_CYCLES;
    spk_update(&m->speaker);
    if (m->sync_clock) machine_pace(m);
    term_device* t = m->term.get();
    if (t && t->check) t->check(t->ext);
}

void set_speed(zx_machine* m, uint32_t factor) {
    if (factor == m->speed) return;
    m->speed = factor;
    if (factor) {
        log_debug("set speed to %u\n", factor);
        m->sync_clock = factor * m->clock;
        if (m->sync_clock) {
            // Speed 4 gives 3 here. A quotient of 0 ends up as 0, because the next line takes back
            // the subtraction.
            m->video.skip_reload = m->sync_clock / m->clock - 1;
            if (m->sync_clock < m->clock) m->video.skip_reload += 1;
        } else {
            m->video.skip_reload = 16;
        }
    } else {
        log_debug("set speed to max\n");
        m->sync_clock = 0;
        m->video.skip_reload = 16;
    }
    pacing_restart(m);
}

int speed_message(zx_machine* m, const char* value) {
    char* end = nullptr;
    errno = 0;
    // Base 0 also accepts hexadecimal, so "0x10" sets speed 16. Empty text or trailing characters
    // are refused.
    unsigned long v = std::strtoul(value, &end, 0);
    if (end == value || *end != 0) return 1;
    set_speed(m, uint32_t(v));
    return 0;
}

int speed_step_message(zx_machine* m, const char* value) {
    char* end = nullptr;
    long v = std::strtol(value, &end, 0);
    if (end == value || *end != 0) return 1;
    long long f = (long long)m->speed + v;
    // Speed 0 means unlimited, so stepping down stops at 1: speed 2 with a step of -5 gives 1.
    if (f <= 0) f = 1;
    set_speed(m, uint32_t(f));
    return 0;
}
