// The whole machine running the OpenSE ROM unpaced: emulated seconds per
// host second (the "x_realtime" counter).
#include <benchmark/benchmark.h>

#include "../tests/spectrum/machine_fixture.h"
#include "common/log.h"
#include "spectrum/run.h"

namespace {

// The measured stretch, kept out of line so that a profiler can count it
// alone (valgrind --tool=callgrind --toggle-collect='*timed_advance*').
[[gnu::noinline]] void timed_advance(zx_machine* m, uint32_t cycles) {
    machine_advance(m, cycles);
}

// Unpaced; state.range(1) 1 shows every frame (as at speed 1), 0 one in 17
// (speed 0).
void BM_machine_rom(benchmark::State& state) {
    log_init();
    log_get_sink(0)->level = -1;
    auto m = make_machine({.rom_file = true});
    if (!m) {
        state.SkipWithError("no ROM");
        return;
    }
    set_speed(m.get(), 0);
    if (state.range(1)) m->video.skip_reload = 0;
    // Past the memory test into the idle loop that waits for keys.
    machine_advance(m.get(), 3 * ZX_BASE_CLOCK);
    const uint32_t cycles = uint32_t(state.range(0));
    const uint32_t insns = m->cpu->insn_count;
    uint32_t halted = 0;
    for (uint32_t i = 0; i < 100000; i++) {
        machine_clock(m.get());
        halted += m->cpu->halted;
    }
    state.counters["halted_share"] = halted / 100000.0;
    for (auto _ : state) {
        timed_advance(m.get(), cycles);
        benchmark::DoNotOptimize(m->cycles);
    }
    const double total = double(state.iterations()) * cycles;
    state.counters["cycles_per_insn"] = total / double(m->cpu->insn_count - insns);
    state.counters["cycles_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(total / ZX_BASE_CLOCK, benchmark::Counter::kIsRate);
    log_init();
}
BENCHMARK(BM_machine_rom)
    ->Args({ZX_BASE_CLOCK, 0})
    ->Args({ZX_BASE_CLOCK, 1})
    ->ArgNames({"cycles", "every_frame"})
    ->Unit(benchmark::kMillisecond);

// From reset: the ROM's start-up (memory test and screen clear) included.
void BM_machine_boot(benchmark::State& state) {
    log_init();
    log_get_sink(0)->level = -1;
    const uint32_t cycles = 2 * ZX_BASE_CLOCK;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = make_machine({.rom_file = true});
        if (!m) {
            state.SkipWithError("no ROM");
            return;
        }
        set_speed(m.get(), 0);
        state.ResumeTiming();
        machine_advance(m.get(), cycles);
        benchmark::DoNotOptimize(m->cycles);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        double(state.iterations()) * cycles / ZX_BASE_CLOCK, benchmark::Counter::kIsRate);
    log_init();
}
BENCHMARK(BM_machine_boot)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
