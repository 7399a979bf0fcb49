// zxorv in a web page: the machine of the desktop program, driven by the
// page one tick at a time.
//
// The page (site/zxorv.js) calls web_tick from its animation timer with its
// clock: paced (speed 1, 2 or 4) the machine runs the T-states that the
// page's clock says are due, whatever the display's rate; at speed 0
// ("fast", and while a tape loads unpaced) as many whole frames as fit in a
// few milliseconds. Nothing here ever waits.
// Files reach the machine through the in-memory file system that the page
// writes them into, and take the desktop program's loaders from there.
// Messages go to the standard error stream, which the page shows.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/bus.h"
#include "common/log.h"
#include "emulator/message.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_formats.h"
#include "spectrum/keyboard.h"
#include "spectrum/machine.h"
#include "spectrum/model.h"
#include "spectrum/run.h"
#include "terminal/keys.h"
#include "terminal/null_term.h"
#include "web/web_sound.h"

namespace {

// The visible picture: the screen with 32 pixels of border left and right,
// 24 above and below.
constexpr uint32_t WEB_W = 320, WEB_H = 240;
// Longest stretch the page's clock may owe the machine: after a stall (a
// hidden tab, a slow host) the machine goes on from now instead of racing.
constexpr double MAX_DEBT_MS = 250;
// Share of a tick that fast running takes.
constexpr double FAST_BUDGET_MS = 12;

struct web_frame {
    std::unique_ptr<zx_machine> m;
    double last_ms = -1;  // the page's clock at the previous tick
    double due = 0;       // cycles owed to the page's clock
    bool paused = false;
    bool frame_ready = false;  // a frame came out since the page last took one
    uint32_t audio_rate = 0;   // sound sample rate once the page plays sound
    std::string rom;           // the ROM file the machine was built with
};

web_frame web;

bool page_now(void*, uint32_t* us) {
    *us = uint32_t(uint64_t(emscripten_get_now() * 1000.0));
    return true;
}

// The page paces the machine; a pacing step that wants to sleep returns.
void no_sleep(void*, uint32_t) {}

void frame_out(void*) { web.frame_ready = true; }

EM_JS(void, page_snapshot, (), {
    if (Module.onSnapshot) Module.onSnapshot();
});

// The machine's requests: a snapshot (the F5 key) is a download.
void page_request(void*, zx_machine*, unsigned request) {
    if (request == ZX_REQ_SNAPSHOT) page_snapshot();
}

// The terminal's messages: the pause key is the page's own; the rest go to
// the desktop program's dispatcher.
int page_message(void* ext, const char* name, const char* value) {
    if (std::strcmp(name, "emu.pause.toggle") == 0) {
        web.paused = !web.paused;
        return 0;
    }
    return machine_message(ext, name, value);
}

// The ROM at 0000h: a 16 KiB file (from `rom`, else zeros) in both pages of
// a paged model, or in a read-only block below the RAM of the others.
// 0, or 1 when it could not be read (logged).
int load_rom(zx_machine* m, const char* rom, uint32_t ram_k) {
    const bool paged = machine_paged(m);
    std::unique_ptr<bus_block> r, ram;
    if (!paged) {
        r = block_new(0, 0x4000);
        ram = block_new(0x4000, ram_k * 1024);
        if (!r || !ram) return 1;
        std::memset(ram->data, 0, ram_k * 1024);
    }
    uint8_t* page = paged ? m->paging.rom_data.get() : r->data;
    std::memset(page, 0, 0x4000);
    if (rom) {
        FILE* f = std::fopen(rom, "rb");
        const bool ok = f && std::fread(page, 1, 0x4000, f) == 0x4000;
        if (f) std::fclose(f);
        if (!ok) {
            log_error("*** loading rom failed (%s)\n", rom);
            return 1;
        }
    }
    if (paged) {
        std::memcpy(page + PG_BANK, page, PG_BANK);
        return 0;
    }
    r->readonly = 1;
    bus_add_block(m->bus.get(), std::move(r));
    bus_add_block(m->bus.get(), std::move(ram));
    return 0;
}

// The machine of `md` with the ROM `rom` (else zeros; on the 128K and +2 in
// both pages), the CPU, a terminal whose frames the page draws, the video,
// the cassette deck with its loading help, the speaker and the AY of the
// models that have one (mono, as the desktop plays it by default); then a
// reset.
std::unique_ptr<zx_machine> build_machine(const zx_model* md, const char* rom, uint32_t w, uint32_t h) {
    std::unique_ptr<zx_machine> m = machine_new();
    if (!m) return nullptr;
    m->model = md->id;
    m->bus = bus_new();
    if (!m->bus) return nullptr;
    if (model_paged(md) && machine_setup_paging(m.get()) != 0) return nullptr;
    if (load_rom(m.get(), rom, md->ram_size / 1024) != 0) return nullptr;
    if (machine_setup_cpu(m.get(), std::nullopt, 1) != 0) return nullptr;
    m->term = null_term_create();
    if (!m->term) return nullptr;
    m->term->update = frame_out;
    m->term->on_message = page_message;
    m->term->msg_ext = m.get();
    m->term->on_key = machine_on_key;
    m->term->key_ext = m.get();
    set_keyboard_mode(&m->kbd, KBD_PC);
    m->request = {page_request, nullptr};
    if (machine_setup_video(m.get(), w, h) != 0) return nullptr;
    cas_configure(&m->cas, md->clock, machine_tape_level, m.get());
    m->ear_in = 1;
    m->cas.assist.fastload = true;
    m->cas.assist.turbo = true;
    spk_init(&m->speaker, m->clock, machine_get_cycles, m.get());
    if (md->ay) machine_setup_ay(m.get(), AY_MONO);
    machine_set_hooks(m.get());
    machine_reset(m.get());
    return m;
}

// Sound through the page from now on, at `rate` samples a second: the
// speaker's, and the AY's mixed in with it. The chip keeps its registers
// (a tune already set up plays on); its output starts afresh at the rate.
void start_sound(zx_machine* m, uint32_t rate) {
    const int failed = spk_configure(&m->speaker, "null", SPK_DEFAULT_VOLUME, rate, 0);
    m->mixer = nullptr;  // went with the speaker's old sink
    if (failed) return;
    sound_ptr sink = web_sound_create(rate);
    if (!sink) return;
    m->speaker.sink = std::move(sink);
    if (!m->ay_on) return;
    const ay_psg chip = m->ay.psg;
    machine_setup_ay(m, ay_stereo(m->ay.stereo));
    m->ay.psg = chip;
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

bool is_snapshot(const std::string& name) {
    return ends_with(name, ".z80") || ends_with(name, ".sna") || ends_with(name, ".szx") ||
           ends_with(name, ".snap");
}

// Back to the chosen speed from the unpaced run of a loading tape (which
// comes back by itself while the loader still reads the tape).
void end_turbo(zx_machine* m) {
    cas_assist& a = m->cas.assist;
    if (!a.turbo_on) return;
    m->speed = a.saved_speed;
    m->video.skip_reload = a.saved_skip;
    a.turbo_on = false;
}

// The deck stopped and its help idle: the tape stays in the deck.
void stop_tape(zx_machine* m) {
    end_turbo(m);
    m->cas.assist.autoload = false;
    cas_stop(&m->cas);
}

// A tape: the machine starts afresh, types LOAD "" once the ROM is up and
// plays, loading standard blocks at once and the rest unpaced.
int load_tape(zx_machine* m, const char* name) {
    stop_tape(m);
    if (cas_read_open(&m->cas, name) != 0) {
        log_error("*** opening read file failed (%s)\n", name);
        return 1;
    }
    machine_reset(m);
    cas_assist& a = m->cas.assist;
    a.autoload = true;
    a.auto_step = 0;
    a.auto_phase = 0;
    a.auto_ticks = 0;
    a.ticks = 0;
    a.quiet_ticks = 0;
    return 0;
}

// A snapshot starts at once; a tape that was loading stops.
int load_snapshot(zx_machine* m, const char* name) {
    if (snap_load(m, name) != 0) return 1;
    stop_tape(m);
    return 0;
}

// The model a 128K or +2 snapshot was made on, read from the file; null
// for any other snapshot, and for a file that does not parse (whose
// message the load gives).
const zx_model* snapshot_paged_model(const char* name) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    snap_state st;
    const snap_format fmt = snap_format_for_data(snap_format_for_name(name), data.data(), data.size());
    if (snap_parse(fmt, data.data(), data.size(), &st) != 0 || !st.m128) return nullptr;
    return model_by_name(snap_128_name(*st.m128));
}

} // namespace

extern "C" {

// Builds the machine of a model ("16K", "48K", "128K", "+2") with a ROM
// file in the page's file system. 0, or 1 when it could not be built
// (logged).
EMSCRIPTEN_KEEPALIVE int web_start(const char* rom, const char* model) {
    run_clock = {page_now, no_sleep, nullptr};
    const zx_model* md = model_by_name(model);
    if (!md) {
        log_error("*** unknown machine model (%s)\n", model);
        return 1;
    }
    web.rom = rom;
    if (web.m) machine_shutdown(web.m.get());
    web.m = build_machine(md, rom, WEB_W, WEB_H);
    web.due = 0;
    web.last_ms = -1;
    web.paused = false;
    if (!web.m) return 1;
    set_speed(web.m.get(), 1);
    if (web.audio_rate) start_sound(web.m.get(), web.audio_rate);
    return 0;
}

// The model of the machine running: its configured name.
EMSCRIPTEN_KEEPALIVE const char* web_model() {
    const zx_model* md = web.m ? model_find(web.m->model) : nullptr;
    return md ? md->name : "";
}

// One tick of the page's clock (milliseconds).
EMSCRIPTEN_KEEPALIVE void web_tick(double now_ms) {
    zx_machine* m = web.m.get();
    if (!m) return;
    const double elapsed = web.last_ms < 0 ? 0 : std::clamp(now_ms - web.last_ms, 0.0, MAX_DEBT_MS);
    web.last_ms = now_ms;
    // The page's clock paces; the machine's own pacing stays off.
    m->sync_clock = 0;
    if (web.paused) return;
    if (m->speed == 0) {
        const double start = emscripten_get_now();
        do machine_advance(m, m->video.frame_cycles);
        while (emscripten_get_now() - start < FAST_BUDGET_MS && m->stop_request == 0);
        web.due = 0;
    } else {
        const double rate = double(m->clock) * m->speed / 1000.0;
        web.due = std::min(web.due + elapsed * rate, MAX_DEBT_MS * rate);
        const uint64_t n = uint64_t(web.due);
        if (n) web.due -= double(machine_advance(m, n));
    }
    // A stop (F8) or an exit request has nowhere else to go: it pauses.
    if (m->stop_request != 0) {
        m->stop_request = 0;
        web.paused = true;
    }
}

// A key event for the terminal's key filter (term.h): 1 press, 2 release,
// 4 press typing a character.
EMSCRIPTEN_KEEPALIVE void web_key(unsigned event, unsigned key) {
    if (web.m && web.m->term) term_key_event(web.m->term.get(), event, key);
}

// Loads a tape or a snapshot from the page's file system. 0, or 1 when the
// file cannot be used (logged).
EMSCRIPTEN_KEEPALIVE int web_load(const char* name) {
    zx_machine* m = web.m.get();
    if (!m) return 1;
    if (is_snapshot(name) && !machine_paged(m)) {
        // A 128K snapshot given to a 48K brings up the machine it needs,
        // at the speed chosen.
        if (const zx_model* md = snapshot_paged_model(name)) {
            const uint32_t speed = m->cas.assist.turbo_on ? m->cas.assist.saved_speed : m->speed;
            const std::string rom = web.rom;
            if (web_start(rom.c_str(), md->name) != 0) return 1;
            m = web.m.get();
            set_speed(m, speed);
        }
    }
    const int rc = is_snapshot(name) ? load_snapshot(m, name) : load_tape(m, name);
    if (rc == 0) {
        web.paused = false;
        web.due = 0;
    }
    return rc;
}

// Writes a snapshot of the machine (format by the name's extension). 0, or
// 1 (logged).
EMSCRIPTEN_KEEPALIVE int web_save(const char* name) { return web.m ? snap_save(web.m.get(), name) : 1; }

// The machine starts afresh; a tape stays in the deck, stopped.
EMSCRIPTEN_KEEPALIVE void web_reset() {
    if (!web.m) return;
    stop_tape(web.m.get());
    machine_reset(web.m.get());
}

EMSCRIPTEN_KEEPALIVE void web_pause(int on) {
    web.paused = on != 0;
    web.due = 0;
}

EMSCRIPTEN_KEEPALIVE int web_paused() { return web.paused ? 1 : 0; }

// Speed factor: 1 real time, 0 as fast as possible.
EMSCRIPTEN_KEEPALIVE void web_set_speed(uint32_t factor) {
    if (!web.m) return;
    end_turbo(web.m.get());
    set_speed(web.m.get(), factor);
}

EMSCRIPTEN_KEEPALIVE uint32_t web_speed() { return web.m ? web.m->speed : 1; }

// Keypad and arrows: 0 cursor keys, 1 and 2 Sinclair joysticks, 3 Kempston.
EMSCRIPTEN_KEEPALIVE void web_set_joystick(uint32_t mode) {
    if (web.m) set_keypad_mode(&web.m->kbd, mode & 3);
}

// The picture: RGB, three bytes a pixel, rows top to bottom.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_pixels() { return web.m && web.m->term ? web.m->term->buf.get() : nullptr; }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_width() { return web.m && web.m->term ? web.m->term->buf_w : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_height() { return web.m && web.m->term ? web.m->term->buf_h : 0; }

// 1 once after each new frame.
EMSCRIPTEN_KEEPALIVE int web_frame_take() {
    const bool r = web.frame_ready;
    web.frame_ready = false;
    return r ? 1 : 0;
}

// The page plays sound from now on at `rate` Hz.
EMSCRIPTEN_KEEPALIVE void web_audio_start(uint32_t rate) {
    web.audio_rate = rate;
    if (web.m) start_sound(web.m.get(), rate);
}

// Emulated seconds a wall second of the workload at `prog` (a program for
// 0x8000 that runs with interrupts in mode 2), run unpaced on a headless
// machine with a ROM of zeros over `seconds` of wall time.
EMSCRIPTEN_KEEPALIVE double web_bench(const uint8_t* prog, uint32_t size, double seconds) {
    std::unique_ptr<zx_machine> b = build_machine(model_find(MODEL_48K), nullptr, 256, 192);
    if (!b || size == 0 || size > 0x8000) return 0;
    for (uint32_t i = 0; i < size; i++) bus_set8(b->bus.get(), uint16_t(0x8000 + i), prog[i]);
    b->cpu->PC = 0x8000;
    set_speed(b.get(), 0);
    const uint32_t frame = b->video.frame_cycles;
    // Past the program's set-up, and long enough for the browser to compile
    // the hot code with its optimising tier.
    machine_advance(b.get(), 10 * frame);
    for (const double t = emscripten_get_now(); emscripten_get_now() - t < 500;) machine_advance(b.get(), 50 * frame);
    const double start = emscripten_get_now();
    double cycles = 0, now = start;
    while (now - start < seconds * 1000.0) {
        cycles += double(machine_advance(b.get(), 50 * frame));
        now = emscripten_get_now();
    }
    machine_shutdown(b.get());
    return cycles / ZX_BASE_CLOCK / ((now - start) / 1000.0);
}

} // extern "C"

// The page starts the machine once it has the ROM; the runtime stays.
int main() {
    // The runtime's process starts with a umask of 0777, which would make
    // every file written (a snapshot to download) unreadable.
    umask(022);
    log_init();
    return 0;
}
