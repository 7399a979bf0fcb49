// The CPU core alone on a fixed mixed loop (block copy, indexed loads and
// stores, ALU, CB shifts, calls and stack) in 64 KiB of RAM.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cpu/z80.h"

namespace {
const uint8_t workload[] = {
    0x31, 0x00, 0xF0,        // 8000 ld sp,F000
    0x21, 0x00, 0x90,        // 8003 loop: ld hl,9000
    0x11, 0x00, 0xA0,        // 8006 ld de,A000
    0x01, 0x40, 0x00,        // 8009 ld bc,0040
    0xED, 0xB0,              // 800C ldir
    0x06, 0x20,              // 800E ld b,20
    0xDD, 0x21, 0x00, 0x90,  // 8010 ld ix,9000
    0xDD, 0x7E, 0x00,        // 8014 l2: ld a,(ix+0)
    0x87,                    // 8017 add a,a
    0x8E,                    // 8018 adc a,(hl)
    0xDD, 0x77, 0x01,        // 8019 ld (ix+1),a
    0xCB, 0x27,              // 801C sla a
    0xDD, 0x23,              // 801E inc ix
    0x23,                    // 8020 inc hl
    0xCD, 0x30, 0x80,        // 8021 call 8030
    0x10, 0xEE,              // 8024 djnz l2
    0xC3, 0x03, 0x80,        // 8026 jp loop
    0, 0, 0, 0, 0, 0, 0,     // 8029
    0xC5,                    // 8030 push bc
    0xE5,                    // 8031 push hl
    0x09,                    // 8032 add hl,bc
    0xE1,                    // 8033 pop hl
    0xC1,                    // 8034 pop bc
    0xC9,                    // 8035 ret
};

uint8_t flat_read(void* ext, uint32_t a) { return (*static_cast<std::vector<uint8_t>*>(ext))[a & 0xFFFF]; }
void flat_write(void* ext, uint32_t a, uint8_t v) { (*static_cast<std::vector<uint8_t>*>(ext))[a & 0xFFFF] = v; }

// step 1 clocks one cycle at a time as the machine's per-cycle loop does;
// a larger step lets the CPU run ahead through whole stretches of
// instructions, as the machine's run-ahead does.
void run(benchmark::State& state, bool paged, uint32_t step = 1) {
    std::vector<uint8_t> mem(65536, 0);
    std::copy(std::begin(workload), std::end(workload), mem.begin() + 0x8000);
    auto cpu = z80_new();
    z80_set_model(cpu.get(), Z80_MODEL_Z80);
    z80_set_mem(cpu.get(), &mem, flat_read, &mem, flat_write);
    if (paged)
        for (unsigned p = 0; p < 64; p++)
            z80_map_page(cpu.get(), p, &mem[p * 1024], &mem[p * 1024]);
    z80_reset(cpu.get());
    cpu->PC = 0x8000;
    constexpr uint32_t cycles_per_iteration = 1000000;
    uint32_t insns0 = cpu->insn_count;
    for (auto _ : state) {
        for (uint32_t k = 0; k < cycles_per_iteration; k += step)
            z80_clock(cpu.get(), step);
        benchmark::DoNotOptimize(cpu->PC);
    }
    double cycles = double(state.iterations()) * cycles_per_iteration;
    state.counters["cycles/s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["insns/s"] = benchmark::Counter(double(cpu->insn_count - insns0), benchmark::Counter::kIsRate);
    state.counters["cycles/insn"] = cycles / double(cpu->insn_count - insns0);
}

void BM_CpuPaged(benchmark::State& state) { run(state, true); }
void BM_CpuCallbacks(benchmark::State& state) { run(state, false); }
void BM_CpuPagedRunAhead(benchmark::State& state) { run(state, true, 1000); }
}  // namespace

BENCHMARK(BM_CpuPaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuCallbacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuPagedRunAhead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
