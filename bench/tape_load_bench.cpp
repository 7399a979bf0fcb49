// Loading a tape block through the ROM's LD-BYTES: at once (fastload) and
// from the signal with the machine unpaced (what turbo does while the tape
// plays). The time per iteration is the host time of one load; the
// "tape_seconds" counter is the emulated time it took.
#include <benchmark/benchmark.h>

#include <chrono>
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

// A tape of about three minutes loaded from its signal with fast loading off
// and the machine paced at speed 1: turbo must run it at the machine's full
// unpaced speed through the ROM's loader (bytes 0) or a program's own edge
// counting loop (bytes 1, a turbo block). The time per iteration is the host
// time of the load; "speedup" is emulated over host seconds, and
// "tape_seconds" the emulated time. A load that stays paced gives up after
// 20 host seconds with a speedup near 1.
void BM_turbo_load(benchmark::State& state) {
    log_init();
    log_get_sink(0)->level = -1;
    const bool own_loader = state.range(0) != 0;
    const uint16_t len = 30000;
    std::mt19937 rnd(2);
    std::vector<uint8_t> block(len + 2);
    block[0] = 0xFF;
    uint8_t sum = 0xFF;
    for (uint16_t i = 0; i < len; ++i) sum ^= block[1 + i] = uint8_t(rnd());
    block[len + 1] = sum;
    auto make_tape = [&] {
        tape_ptr img = tape_new();
        img->clock = ZX_TAPE_CLOCK;
        zx_pulse_builder b(img.get());
        if (own_loader) {
            b.pulses(1400, 2000);
            b.pulse(400);
            b.pulse(400);
            b.data(block.data(), uint32_t(block.size()), 1200, 2400);
            b.pause(1000);
        } else {
            b.standard_block(block.data(), uint32_t(block.size()), 1000);
        }
        return img;
    };
    double tape_seconds = 0, speedup = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = make_machine({.rom_file = true});
        if (!m) {
            state.SkipWithError("no ROM");
            return;
        }
        set_speed(m.get(), 0);
        machine_advance(m.get(), 3 * ZX_BASE_CLOCK);
        set_speed(m.get(), 1);
        if (own_loader) {
            // Edges until none comes for 255 rounds of 45 T-states (the pause):
            // DI; LD C,0; edge: LD B,0; wait: INC B; JR Z,end; IN A,(FE);
            // AND 40h; CP C; JR Z,wait; LD C,A; JR edge; end: SCF; JR $
            poke(m.get(), CALLER, {0xF3, 0x0E, 0x00, 0x06, 0x00, 0x04, 0x28, 0x0A, 0xDB, 0xFE, 0xE6, 0x40, 0xB9,
                                   0x28, 0xF6, 0x4F, 0x18, 0xF1, 0x37, 0x18, 0xFE});
        } else {
            poke(m.get(), CALLER, {0xDD, 0x21, uint8_t(DEST), uint8_t(DEST >> 8), 0x11, uint8_t(len),
                                   uint8_t(len >> 8), 0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05, 0x00, 0x18, 0xFE});
        }
        const uint16_t done = own_loader ? uint16_t(CALLER + 0x13) : DONE;
        m->cpu->PC = CALLER;
        cas_configure(&m->cas, ZX_BASE_CLOCK, machine_tape_level, m.get());
        m->cas.read_img = make_tape();
        m->cas.assist.turbo = true;
        cas_set_play(&m->cas, true);
        run_setup(m.get());
        const uint32_t start = m->cycles;
        const auto t0 = std::chrono::steady_clock::now();
        double wall = 0;
        state.ResumeTiming();
        while (m->cpu->PC != done && wall < 20) {
            machine_advance(m.get(), 35000);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        state.PauseTiming();
        tape_seconds = double(m->cycles - start) / ZX_BASE_CLOCK;
        speedup = tape_seconds / wall;
        if (m->cpu->PC != done) {
            state.SkipWithError("the load stayed paced");
            break;
        }
        if (!(m->cpu->F & 1)) {
            state.SkipWithError("the block did not load");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["tape_seconds"] = tape_seconds;
    state.counters["speedup"] = speedup;
    log_init();
}
BENCHMARK(BM_turbo_load)->Arg(0)->Arg(1)->ArgName("own_loader")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
