// The whole machine on a game-like workload (bench/asm/workload.asm): a
// main loop of arithmetic, table look-ups, block moves into the screen
// memory and calls, with an IM 2 frame interrupt stepping the border.
// Cases: headless at speed 0 and with every frame drawn; the same loop
// toggling the speaker with and without the wav driver; the monitor's `gb`
// with two address breakpoints and with one expression breakpoint, against
// the plain run that `g` does. "x_realtime" is emulated seconds per host
// second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/spectrum/machine_fixture.h"
#include "common/log.h"
#include "emulator/commands.h"
#include "monitor/breakpoint.h"
#include "monitor/scanner.h"
#include "spectrum/run.h"

#ifndef ZX_BENCH_ASM_DIR
#define ZX_BENCH_ASM_DIR "."
#endif

namespace {

constexpr uint32_t FRAME = 69888;
constexpr uint16_t ORG = 0x8000;
constexpr uint16_t BEEP = 0x8003;    // nonzero: the main loop toggles the speaker
constexpr uint16_t ISR = 0x80A7;     // the frame interrupt's handler
constexpr uint16_t UNUSED = 0x7000;  // never executed

bool load_workload(zx_machine* m) {
    FILE* f = std::fopen(ZX_BENCH_ASM_DIR "/workload.bin", "rb");
    if (!f) return false;
    uint8_t buf[0x1000];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    for (size_t i = 0; i < n; i++) bus_set8(m->bus.get(), uint16_t(ORG + i), buf[i]);
    m->cpu->PC = ORG;
    return n > 0 && bus_read8(m->bus.get(), ISR) == 0xF5;  // push af
}

// A temporary directory for the wav driver's file, removed at the end.
struct temp_dir {
    std::string path;
    temp_dir() {
        char t[] = "/tmp/zxbenchXXXXXX";
        if (mkdtemp(t)) path = t;
    }
    ~temp_dir() {
        if (path.empty()) return;
        unlink((path + "/out.wav").c_str());
        rmdir(path.c_str());
    }
};

struct workload {
    std::unique_ptr<zx_machine> m;
    temp_dir dir;
};

// The machine with the workload loaded and run through its set-up into the
// main loop; `driver` names a speaker driver or is null. With `model_128k`
// the machine is a 128K, whose AY plays a tone on every channel when `ay`
// is set (the mixer in front of the driver).
bool make_workload(benchmark::State& state, workload* w, bool beep, const char* driver, bool model_128k = false,
                   bool ay = false) {
    log_init();
    log_get_sink(0)->level = -1;
    w->m = model_128k ? make_machine_128() : make_machine();
    if (!w->m || !load_workload(w->m.get())) {
        state.SkipWithError("workload not built");
        return false;
    }
    zx_machine* m = w->m.get();
    if (driver) {
        std::string d = std::string(driver) + ":wav=" + w->dir.path + "/out.wav";
        if (spk_configure(&m->speaker, d.c_str(), 500, 44100, 0) != 0) {
            state.SkipWithError("no sound driver");
            return false;
        }
        if (model_128k) machine_setup_ay(m, AY_MONO);
    }
    if (ay) {
        static const uint8_t tune[14] = {0xFE, 0, 0x7F, 1, 0x20, 0, 0x10, 0x38, 15, 15, 0x10, 0x00, 0x08, 0x0E};
        for (unsigned r = 0; r < 14; r++) ay_psg_write(&m->ay.psg, r, tune[r]);
    }
    bus_set8(m->bus.get(), BEEP, beep ? 1 : 0);
    set_speed(m, 0);
    machine_advance(m, 10 * FRAME);
    return true;
}

// The measured stretch, kept out of line so that a profiler can count it
// alone (valgrind --tool=callgrind --toggle-collect='*timed_advance*').
[[gnu::noinline]] void timed_advance(zx_machine* m, uint32_t cycles) {
    machine_advance(m, cycles);
}

void report(benchmark::State& state, double cycles) {
    state.counters["x_realtime"] =
        benchmark::Counter(cycles / ZX_BASE_CLOCK, benchmark::Counter::kIsRate);
}

// Headless, unpaced: range(0) 1 draws every frame, 0 one in 17 (speed 0);
// range(1) 1 toggles the speaker, range(2) 1 with the wav driver.
void BM_workload(benchmark::State& state) {
    workload w;
    if (!make_workload(state, &w, state.range(1) != 0, state.range(2) ? "wav" : nullptr)) return;
    zx_machine* m = w.m.get();
    if (state.range(0)) m->video.skip_reload = 0;
    const uint32_t cycles = 50 * FRAME;
    for (auto _ : state) {
        timed_advance(m, cycles);
        benchmark::DoNotOptimize(m->cycles);
    }
    report(state, double(state.iterations()) * cycles);
    spk_close(&m->speaker);
    log_init();
}
BENCHMARK(BM_workload)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->ArgNames({"every_frame", "beep", "wav"})
    ->Unit(benchmark::kMillisecond);

// The beeping and the silent workload, both with the wav driver, in
// alternating runs of 50 frames (an emulated second), so that the host's changing speed falls on
// both alike: each one's x_realtime and "ratio", the beeping one's speed
// as a share of the silent one's.
void BM_workload_beeper(benchmark::State& state) {
    workload silent, beeping;
    if (!make_workload(state, &silent, false, "wav") || !make_workload(state, &beeping, true, "wav"))
        return;
    using clock = std::chrono::steady_clock;
    clock::duration t_silent{}, t_beeping{};
    const uint32_t cycles = 50 * FRAME;
    for (auto _ : state) {
        const auto t0 = clock::now();
        timed_advance(silent.m.get(), cycles);
        const auto t1 = clock::now();
        timed_advance(beeping.m.get(), cycles);
        t_silent += t1 - t0;
        t_beeping += clock::now() - t1;
    }
    const double emulated = double(state.iterations()) * cycles / ZX_BASE_CLOCK;
    const double s = std::chrono::duration<double>(t_silent).count();
    const double b = std::chrono::duration<double>(t_beeping).count();
    state.counters["silent_x"] = emulated / s;
    state.counters["beeping_x"] = emulated / b;
    state.counters["ratio"] = s / b;
    spk_close(&silent.m->speaker);
    spk_close(&beeping.m->speaker);
    log_init();
}
BENCHMARK(BM_workload_beeper)->Unit(benchmark::kMillisecond);

// The 128K against the 48K on the same workload, in alternating runs of an
// emulated second each: range(0) 0 both headless and silent; 1 the 128K
// with the AY playing a tone on each channel (and an envelope) into the
// wav driver, the 48K silent with the wav driver. "ratio" is the 128K's
// speed as a share of the 48K's.
void BM_workload_128k(benchmark::State& state) {
    const bool ay = state.range(0) != 0;
    workload w48, w128;
    if (!make_workload(state, &w48, false, ay ? "wav" : nullptr) ||
        !make_workload(state, &w128, false, ay ? "wav" : nullptr, true, ay))
        return;
    using clock = std::chrono::steady_clock;
    clock::duration t48{}, t128{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        timed_advance(w48.m.get(), 50 * FRAME);
        const auto t1 = clock::now();
        timed_advance(w128.m.get(), 50 * w128.m->video.frame_cycles);
        t48 += t1 - t0;
        t128 += clock::now() - t1;
    }
    const double s48 = std::chrono::duration<double>(t48).count();
    const double s128 = std::chrono::duration<double>(t128).count();
    // Both ran 50 frames an iteration: a second of either machine.
    state.counters["x48"] = double(state.iterations()) * 50 * FRAME / ZX_BASE_CLOCK / s48;
    state.counters["x128"] = double(state.iterations()) * 50 * w128.m->video.frame_cycles / w128.m->clock / s128;
    state.counters["ratio"] = state.counters["x128"] / state.counters["x48"];
    machine_shutdown(w128.m.get());
    spk_close(&w48.m->speaker);
    log_init();
}
BENCHMARK(BM_workload_128k)->Arg(0)->Arg(1)->ArgNames({"ay_wav"})->Unit(benchmark::kMillisecond);

void command(zx_debug* d, const char* line) {
    mon_scanner s;
    mon_scanner_init(&s, line);
    zx_docmd(d, &s);
}

// The monitor's run commands over 50 frames (the 50th frame interrupt
// ends the run): range(0) 0 is `g`'s run, 1 `gb` with two address
// breakpoints (one at the interrupt handler with a pass count of 50, one
// never reached), 2 `gb` with one expression breakpoint on the same, 3
// `g` with one write watchpoint (never hit; its page is left to the write
// callback and every instruction is checked), ended by a frame T-state
// watchpoint's ignore count, 4 the same as 1 with the write watchpoint.
void BM_workload_monitor(benchmark::State& state) {
    workload w;
    if (!make_workload(state, &w, false, nullptr)) return;
    zx_machine* m = w.m.get();
    zx_debug d;
    d.machine = m;
    mon_set_reg_hooks(get_reg, set_reg, m, find_reg, read_reg);
    // The trigger reports go to standard output; keep them out of the table.
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* null_out = std::freopen("/dev/null", "w", stdout);
    const uint64_t start = m->cycles;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: machine_advance(m, 50 * FRAME); break;
        case 1:
            command(&d, "bs 80a7 32");
            command(&d, "gb 7000");
            break;
        case 2:
            command(&d, "bsx \"%pc == 80a7\" 32");
            command(&d, "gb");
            break;
        case 3:
            command(&d, "ww 7000");
            command(&d, "wt 0 ignore 31");
            command(&d, "g");
            break;
        default:
            command(&d, "ww 7000");
            command(&d, "bs 80a7 32");
            command(&d, "gb 7000");
            break;
        }
        command(&d, "bc");
        command(&d, "wc");
        benchmark::DoNotOptimize(m->cycles);
    }
    std::fflush(stdout);
    if (null_out && saved >= 0) dup2(saved, 1);
    if (saved >= 0) close(saved);
    report(state, double(m->cycles - start));
    mon_set_reg_hooks(nullptr, nullptr, nullptr);
    log_init();
}
BENCHMARK(BM_workload_monitor)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->ArgNames({"gb"})
    ->Unit(benchmark::kMillisecond);

static_assert(UNUSED < ORG, "the unused address lies outside the program");

}  // namespace
