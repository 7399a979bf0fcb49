// zx_machine: the one emulated Spectrum.
//
// The machine owns everything it points to: the CPU, the memory bus with its
// blocks, the terminal, and by value the video, the cassette deck and the
// speaker sampler. Start-up creates it with
// machine_new, builds the parts in order (bus, machine_setup_cpu, terminal,
// machine_setup_video, cassette, speaker, images), then machine_reset; at
// shut-down machine_shutdown takes the parts down in their fixed order.
//
// One machine cycle (machine_clock in spectrum/run.h): video, cassette, the
// 16384-cycle housekeeping tick when due, then the CPU. The callbacks the
// machine installs (ports, frame interrupt, tape level, speaker clock,
// terminal) all get the machine as their ext. What the machine cannot do
// itself (saving a snapshot) it asks of the program that runs it through
// the request callback, which that program installs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/bus.h"
#include "cpu/z80.h"
#include "sound/ay.h"
#include "sound/ay_record.h"
#include "sound/mixer.h"
#include "sound/speaker.h"
#include "spectrum/cassette.h"
#include "spectrum/keyboard.h"
#include "spectrum/model.h"
#include "spectrum/paging.h"
#include "spectrum/video.h"
#include "terminal/menu.h"
#include "spectrum/watch.h"
#include "terminal/term.h"


// Requests to the program that runs the machine.
constexpr unsigned ZX_REQ_SNAPSHOT = 1;  // save the next numbered snapshot
constexpr unsigned ZX_REQ_STOP = 2;      // stop to the monitor (F8)
constexpr unsigned ZX_REQ_MENU = 3;      // the terminal's menu is open: hold the machine until it closes
constexpr unsigned ZX_REQ_MODEL = 4;     // build the machine again as `model_wanted`, from reset

struct zx_machine;
struct zx_request_cb {
    void (*fn)(void* ext, zx_machine* m, unsigned request) = nullptr;
    void* ext = nullptr;
};

constexpr uint32_t ZX_STOP_REBUILD = 3;
constexpr uint32_t ZX_BASE_CLOCK = 3500000;
constexpr uint32_t ZX_TICK_CYCLES = 16384;

struct zx_machine {
    uint32_t model = MODEL_16K;  // selects the row of zx_models
    const zx_model* model_row = &zx_models[0];  // taken by machine_setup_video
    std::unique_ptr<z80_cpu> cpu;
    std::unique_ptr<bus_map> bus;
    term_ptr term;
    std::unique_ptr<term_menu> menu;  // the terminal's in-window menu, when it has one
    zx_watch_set watch;
    zx_video video;
    cas_deck cas;
    spk_sampler speaker;
    // Memory contention of the ULA by frame T-state (video.frame_cycles
    // bytes), installed in the CPU with the contended pages 0x4000-0x7FFF.
    std::unique_ptr<uint8_t[]> contention;
    uint8_t ula_last = 0;
    uint8_t ear_in = 0;  // tape input level, port bit 6
    zx_keys kbd;  // the key matrix and the Kempston joystick
    uint32_t video_w_cfg = 0, video_h_cfg = 0;  // as configured, unclamped
    uint32_t snap_count = 0;  // next automatic snapshot number
    const char* snap_suffix = "snap";  // format of the automatic snapshot names (their extension)
    zx_request_cb request;    // none installed: requests are ignored
    uint32_t clock = 0;       // CPU clock in Hz
    uint32_t sync_clock = 0;  // paced rate; 0 = no pacing
    uint32_t cycles = 0;      // since start, wraps; the speaker's time source
    uint32_t cycles_div = 0;  // since the last 16384-cycle tick
    uint32_t sync_acc = 0;    // cycles toward the next pacing check
    uint32_t sync_time = 0;   // host microseconds at the last check, wraps
    int32_t sync_balance = 0; // emulated minus host time, microseconds
    uint32_t speed = 0;       // speed factor, 0 = as fast as possible
    // 0 run on, 1 back to the monitor, 2 exit, ZX_STOP_REBUILD unwind the
    // run so that the next run_setup builds the machine as `model_wanted`.
    // Also set by signal handlers.
    std::atomic<uint32_t> stop_request{0};
    uint32_t model_wanted = 0;
    // The paging of the 128K and +2 (its memory allocated on those only).
    zx_paging paging;
    // The AY (on the 128K and +2, or fitted to a 48K): the chip and its
    // output, run up to the cycle count ay_clk whenever it is written and at
    // every frame's end; its frames go to the mixer in front of the
    // speaker's driver, when there is one (owned by the speaker).
    bool ay_on = false;
    ay_sound ay;
    uint32_t ay_clk = 0;
    snd_mixer* mixer = nullptr;
    ay_recorder ay_rec;  // the register log being written, if any
};

inline bool machine_paged(const zx_machine* m) { return m->paging.ram != nullptr; }

// A zero machine of model 16K; nullptr when out of memory.
std::unique_ptr<zx_machine> machine_new();

// Creates the CPU in Z80 mode on the machine's bus and ports. With a
// configured `clock` that is the rate and speed becomes 0; otherwise the
// rate is speed x the model's clock (3 500 000 Hz, 3 546 900 on the 128K;
// speed: low 16 bits of the configured value, 1 by default). Logs the "CPU:" line; maps the ROM's read pages when one
// data block covers 0x0000-0x3FFF. Returns 0, or 1 (logged) when the CPU
// could not be created.
int machine_setup_cpu(zx_machine* m, std::optional<uint32_t> clock, uint32_t speed);

// The CPU's undefined-operation hook: ext is the machine, whose CPU is
// reported (z80_log_undef).
int z80_report_undef(void* machine, uint8_t opcode);

// Installs the CPU hooks: the undefined-operation report, and an RST hook
// that lets RST instructions behave normally.
void machine_set_hooks(zx_machine* m);

// Logs "VIDEO:" with the configured size, takes the row of the machine's
// model, sets up the video (clamping the size, taking the screen memory at
// 0x4000, the model's frame) and the contention table, connects the frame interrupt
// and the terminal, and opens a terminal that is not yet open. 0, or 1 when
// the pixel buffer cannot be allocated.
int machine_setup_video(zx_machine* m, uint32_t video_w, uint32_t video_h);

void machine_reset(zx_machine* m);

// A paged model's memory: the banks, the two ROM pages and their bus
// blocks. 0, or 1 (logged) when out of memory.
int machine_setup_paging(zx_machine* m);
// The AY on the machine: its output at the speaker's rate in the given
// stereo mode, mixed into the speaker's driver when there is one.
void machine_setup_ay(zx_machine* m, ay_stereo stereo);
// The paging's mapping into the CPU and the bus, watched pages left to the
// callbacks.
void machine_map_pages(zx_machine* m);
// A write to port 7FFDh (ignored while locked): the mapping, and the
// screen shown from the ULA's next fetch on.
void machine_page(zx_machine* m, uint8_t value);
// Runs the AY up to `delay` cycles after the current one (a write's I/O cycle).
void machine_ay_catch_up(zx_machine* m, uint32_t delay = 0);

// The CPU's memory write (ext is the machine; emulator/run.cpp): through
// the bus; a write into the screen memory first brings the beam up to the
// writing instruction, which shows the old byte until the write's own
// T-state.
void machine_mem_write(void* ext, uint32_t addr, uint8_t value);

// Port callbacks of the CPU (ext is the machine).
uint8_t machine_port_read(void* ext, uint16_t port);
void machine_port_write(void* ext, uint16_t port, uint8_t value);
// A write to the ULA port: MIC edge, speaker bit, border, all taking effect
// `delay` cycles after the current one (the CPU's I/O cycle).
void ula_write(zx_machine* m, uint8_t value, uint32_t delay = 0);

// Speaker time source: the machine's cycle counter.
uint32_t machine_get_cycles(void* ext);
// Cassette playback level into the EAR input.
void machine_tape_level(void* ext, unsigned level);
// Frame interrupt target (ext is the CPU), called as the last cycle of a
// frame begins: the ULA holds INT active for the first T-states of the
// next frame (the model's int_length: T-states 0 to 31 on the 48K), which
// also starts the CPU's contention frame; the CPU takes it at the first
// instruction boundary in them.
void machine_irq(void* ext, int level);

// The terminal's on_key target (ext is the machine): the event to the
// keyboard, a magic key to machine_magic_key.
void machine_on_key(void* ext, unsigned event, unsigned key);
// Program counter of the machine (for the debug-line prefix); 0 without CPU.
uint16_t machine_pc(void* ext);

// The action of a magic key (key codes of the terminal): keypad modes,
// speeds, stop, the cassette deck's keys, and a snapshot request.
void machine_magic_key(zx_machine* m, unsigned key);

// Shut-down of the machine's parts in order: speaker close (flushing), the
// cassette write-back of a modified write image, tape images, video
// buffers, the terminal (close, buffers, del), the CPU, the bus with its
// blocks. The record itself stays for the caller to free.
// 1 when a recording could not be written back, else 0.
int machine_shutdown(zx_machine* m);
