// The whole machine unpaced with the SDL terminal showing it in a window:
// emulated seconds per host second ("x_realtime"). Without a DISPLAY the
// benchmark starts a private Xvfb server for the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/spectrum/machine_fixture.h"
#include "common/log.h"
#include "spectrum/run.h"
#include "terminal/sdl_term.h"

extern char** environ;

namespace {

// A game-like screen load: a block move of 6912 bytes from a moving place
// in the ROM over the whole screen and its attributes, the border colour
// from the offset, for ever.
//   8000 ld hl,(9000h) / inc hl / ld (9000h),hl / ld de,4000h / ld bc,1B00h
//        ldir / ld a,l / and 7 / out (0FEh),a / jr 8000h
constexpr uint8_t SCREEN_LOOP[] = {0x2A, 0x00, 0x90, 0x23, 0x22, 0x00, 0x90, 0x11, 0x00, 0x40, 0x01, 0x00,
                                   0x1B, 0xED, 0xB0, 0x7D, 0xE6, 0x07, 0xD3, 0xFE, 0x18, 0xE9};

// The machine as start-up builds it with terminal { driver = "sdl" } and
// its default sizes (minimum 512 x 384: the 320 x 240 picture doubled).
std::unique_ptr<zx_machine> window_machine(bool window) {
    auto m = machine_new();
    if (!m) return nullptr;
    m->model = MODEL_48K;
    m->bus = bus_new();
    auto rom = block_new(0, 0x4000);
    if (!load_rom(rom->data)) return nullptr;
    rom->readonly = 1;
    bus_add_block(m->bus.get(), std::move(rom));
    auto ram = block_new(0x4000, 0xC000);
    std::memset(ram->data, 0, 0xC000);
    bus_add_block(m->bus.get(), std::move(ram));
    if (machine_setup_cpu(m.get(), std::nullopt, 1) != 0) return nullptr;
    if (window) {
        // The X server may still be coming up: wait for it a little.
        for (int i = 0; i < 100 && SDL_WasInit(SDL_INIT_VIDEO) == 0; ++i)
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) usleep(50000);
        m->term = sdl_term_create(sdl_term_config{});
    } else {
        m->term = null_term_create();
    }
    if (!m->term) return nullptr;
    m->term->min_w = 512;
    m->term->min_h = 384;
    machine_setup_video(m.get(), 320, 240);
    if (!m->term->is_open) return nullptr;
    spk_init(&m->speaker, m->clock, machine_get_cycles, m.get());
    machine_set_hooks(m.get());
    machine_reset(m.get());
    return m;
}

// state.range(0): 0 the ROM waiting for a key, 1 the screen loop.
// state.range(1): 1 every frame shown, 0 one in 17 (speed 0).
// state.range(2): 1 in the window, 0 the null terminal (what the window costs).
void BM_window(benchmark::State& state) {
    log_init();
    log_get_sink(0)->level = -1;
    auto m = window_machine(state.range(2) != 0);
    if (!m) {
        state.SkipWithError((std::string("no window: ") + SDL_GetError()).c_str());
        log_init();
        return;
    }
    set_speed(m.get(), 0);
    if (state.range(1)) m->video.skip_reload = 0;
    machine_advance(m.get(), 3 * ZX_BASE_CLOCK);  // past the ROM's start-up
    if (state.range(0)) {
        uint16_t a = 0x8000;
        for (uint8_t b : SCREEN_LOOP) bus_set8(m->bus.get(), a++, b);
        m->cpu->PC = 0x8000;
    }
    const uint32_t cycles = ZX_BASE_CLOCK;
    for (auto _ : state) {
        machine_advance(m.get(), cycles);
        benchmark::DoNotOptimize(m->cycles);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * cycles / ZX_BASE_CLOCK, benchmark::Counter::kIsRate);
    m.reset();
    log_init();
}
BENCHMARK(BM_window)
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->ArgNames({"screen_loop", "every_frame", "window"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A private X server on a free display (-displayfd); 0 when none started.
pid_t start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    std::string fd = std::to_string(fds[1]);
    // -noreset: the server does not restart (refusing connections) when its
    // last client goes.
    const char* argv[] = {"Xvfb",  "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int r = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        return 0;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pid_t xvfb = 0;
    if (std::getenv("DISPLAY") == nullptr) xvfb = start_xvfb();
    setenv("SDL_VIDEODRIVER", "x11", 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (xvfb != 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
