// The speaker sampler alone, per emulated second at 44.1 kHz: the bit
// toggled every range(0) cycles give or take a sixth (1200 is about the
// workload's beeper, 40 a tone too high to hear that the filter never
// settles on) with the run loop's update every 16384 cycles, into the wav
// driver without a file (range(1) 0) or with one (1). "x_realtime" is
// emulated seconds per host second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/log.h"
#include "sound/speaker.h"

namespace {

constexpr uint32_t CPU = 3500000;

struct bench_clock {
    uint32_t cycles = 0;
    static uint32_t get(void* ext) { return static_cast<bench_clock*>(ext)->cycles; }
};

// When the bit toggles next and the run loop's next update falls.
struct toggler {
    uint32_t gap;
    uint32_t next_toggle = gap, next_tick = 16384, seed = 1;
};

// One emulated second, kept out of line so that a profiler can count it
// alone (valgrind --tool=callgrind --toggle-collect='*timed_second*').
[[gnu::noinline]] void timed_second(spk_sampler* spk, bench_clock* clk, toggler* t) {
    const uint32_t end = clk->cycles + CPU;
    while (int32_t(end - clk->cycles) > 0) {
        if (int32_t(t->next_toggle - t->next_tick) < 0) {
            clk->cycles = t->next_toggle;
            spk_set_bit(spk, spk->bit ^ 1);
            t->seed = t->seed * 1103515245 + 12345;
            t->next_toggle += t->gap - t->gap / 6 + (t->seed >> 8) % (t->gap / 3 + 1);
        } else {
            clk->cycles = t->next_tick;
            spk_update(spk);
            t->next_tick += 16384;
        }
    }
}

void BM_speaker(benchmark::State& state) {
    const uint32_t gap = uint32_t(state.range(0));
    char dir[] = "/tmp/zxbenchXXXXXX";
    const bool to_file = state.range(1) != 0;
    if (to_file && !mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string wav = std::string(dir) + "/out.wav";
    log_init();
    log_get_sink(0)->level = -1;
    bench_clock clk;
    auto spk = std::make_unique<spk_sampler>();
    spk_init(spk.get(), CPU, bench_clock::get, &clk);
    const std::string driver = to_file ? "wav:wav=" + wav : "wav";
    if (spk_configure(spk.get(), driver.c_str(), 500, 44100, 0) != 0) {
        state.SkipWithError("no sound driver");
        return;
    }
    toggler t{gap};
    for (auto _ : state) {
        timed_second(spk.get(), &clk, &t);
        benchmark::DoNotOptimize(spk->count);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    spk_close(spk.get());
    if (to_file) {
        unlink(wav.c_str());
        rmdir(dir);
    }
    log_init();
}
BENCHMARK(BM_speaker)
    ->Args({1200, 0})
    ->Args({1200, 1})
    ->Args({40, 0})
    ->ArgNames({"gap", "file"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
