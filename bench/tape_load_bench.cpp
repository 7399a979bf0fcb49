// Loading a tape block through the ROM's LD-BYTES: at once (fastload) and
// from the signal with the machine unpaced (what turbo does while the tape
// plays). The time per iteration is the host time of one load; the
// "tape_seconds" counter is the emulated time it took.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/spectrum/machine_fixture.h"
#include "common/log.h"
#include "spectrum/run.h"
#include "tape/tape_spectrum.h"

namespace {

constexpr uint16_t CALLER = 0x5D00, DONE = 0x5D0E, DEST = 0x6000;

void BM_tape_load(benchmark::State& state) {
    log_init();
    log_get_sink(0)->level = -1;
    const uint16_t len = uint16_t(state.range(0));
    const bool fastload = state.range(1) != 0;
    std::mt19937 rnd(1);
    std::vector<uint8_t> tap(len + 4);
    tap[0] = uint8_t(len + 2);
    tap[1] = uint8_t((len + 2) >> 8);
    tap[2] = 0xFF;
    uint8_t sum = 0xFF;
    for (uint16_t i = 0; i < len; ++i) sum ^= tap[3 + i] = uint8_t(rnd());
    tap[3 + len] = sum;
    double tape_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = make_machine({.rom_file = true});
        if (!m) {
            state.SkipWithError("no ROM");
            return;
        }
        set_speed(m.get(), 0);
        machine_advance(m.get(), 3 * ZX_BASE_CLOCK);
        // LD IX,DEST; LD DE,len; LD A,0xFF; SCF; CALL LD-BYTES; NOP; JR $
        poke(m.get(), CALLER, {0xDD, 0x21, uint8_t(DEST), uint8_t(DEST >> 8), 0x11, uint8_t(len),
                               uint8_t(len >> 8), 0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05, 0x00, 0x18, 0xFE});
        m->cpu->PC = CALLER;
        cas_configure(&m->cas, m->clock, machine_tape_level, m.get());
        m->cas.read_img = zxtap_read_buffer(tap.data(), tap.size());
        m->cas.assist.fastload = fastload;
        cas_set_play(&m->cas, true);
        const uint32_t start = m->cycles;
        state.ResumeTiming();
        while (m->cpu->PC != DONE && m->cycles - start < 600u * ZX_BASE_CLOCK) machine_advance(m.get(), 10000);
        state.PauseTiming();
        if (!(m->cpu->F & 1)) {
            state.SkipWithError("the block did not load");
            break;
        }
        tape_seconds = double(m->cycles - start) / ZX_BASE_CLOCK;
        state.ResumeTiming();
    }
    state.counters["tape_seconds"] = tape_seconds;
    log_init();
}
// 40000 bytes (a 48K program, up to below the stack) and 6800 (a tape of
// about 40 seconds).
BENCHMARK(BM_tape_load)
    ->Args({40000, 1})
    ->Args({40000, 0})
    ->Args({6800, 0})
    ->ArgNames({"bytes", "fastload"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
