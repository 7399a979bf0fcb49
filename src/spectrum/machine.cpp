#include "spectrum/machine.h"

#include <cstdio>
#include <new>

#include "common/log.h"
#include "cpu/z80.h"
#include "cpu/z80_regs.h"
#include "spectrum/keyboard.h"
#include "spectrum/run.h"

std::unique_ptr<zx_machine> machine_new() {
    std::unique_ptr<zx_machine> m(new (std::nothrow) zx_machine());
    if (m) m->model = MODEL_16K;
    return m;
}

namespace {

// RST instructions run normally: nothing intercepts them.
int hook_rst(void*, uint8_t) { return 0; }

} // namespace

int machine_setup_cpu(zx_machine* m, std::optional<uint32_t> clock, uint32_t speed) {
    uint32_t rate;
    if (clock) {
        rate = *clock;
        m->speed = 0;
    } else {
        speed &= 0xFFFF;
        const zx_model* md = model_find(m->model);
        rate = speed * (md ? md->clock : ZX_BASE_CLOCK);
        m->speed = speed;
    }
    log_tagged("CPU:", "Z80 clock=%lu\n", (unsigned long)rate);
    m->cpu = z80_new();
    z80_cpu* cpu = m->cpu.get();
    if (!cpu) {
        log_error("*** failed to create the CPU\n");
        return 1;
    }
    z80_set_model(cpu, Z80_MODEL_Z80);
    z80_set_mem(cpu, m->bus.get(), bus_read8, m, machine_mem_write);
    z80_set_ports(cpu, m, machine_port_read, m, machine_port_write);
    m->clock = rate;
    m->sync_clock = rate;
    if (m->bus) {
        if (uint8_t* rom = bus_get_ptr(m->bus.get(), 0, 0x4000))
            for (unsigned page = 0; page < 16; page++)
                z80_map_page(cpu, page, rom + page * 1024, nullptr);
    }
    return 0;
}

void machine_set_hooks(zx_machine* m) {
    if (m->cpu) z80_set_hooks(m->cpu.get(), m, z80_report_undef, hook_rst);
}

// The CPU's step of this cycle sees clk_total + 1; frame T-state 0 is the
// next cycle.
void machine_irq(void* ext, int level) {
    if (!level) return;
    auto* m = static_cast<zx_machine*>(ext);
    z80_cpu* cpu = m->cpu.get();
    m->kbd.rom_reads = cpu->PC < 0x4000;
    kbd_frame(&m->kbd);
    cpu->contend_base = cpu->clk_total + 2;
    z80_hold_int(cpu, cpu->contend_base, cpu->contend_base + m->model_row->int_length);
    if (m->ay_on) {
        machine_ay_catch_up(m);
        ay_rec_frame(&m->ay_rec, m->video.frame_cycles);
    }
}

int machine_setup_paging(zx_machine* m) {
    if (pg_init(&m->paging) != 0 || !m->bus || pg_add_blocks(&m->paging, m->bus.get()) != 0) {
        log_error("*** memory block creation failed\n");
        m->paging.ram.reset();
        return 1;
    }
    return 0;
}

namespace {

void ay_to_mixer(void* ext, const int16_t* frames, uint32_t n) {
    snd_mix_ay(static_cast<zx_machine*>(ext)->mixer, frames, n);
}

}  // namespace

void machine_setup_ay(zx_machine* m, ay_stereo stereo) {
    m->ay_on = true;
    spk_sampler* spk = &m->speaker;
    ay_sound_init(&m->ay, m->clock, spk->srate, stereo);
    m->ay_clk = machine_get_cycles(m);
    if (!spk->sink) return;
    if (snd_mixer_install(&spk->sink, ay_sound_channels(&m->ay)) != 0) {
        log_error("*** the sound driver takes no %s output: the AY is not heard\n",
                  stereo == AY_MONO ? "mono" : "stereo");
        return;
    }
    m->mixer = static_cast<snd_mixer*>(spk->sink.get());
    m->mixer->speaker_active = &spk->active;
    m->ay.emit = ay_to_mixer;
    m->ay.emit_ext = m;
}

void machine_ay_catch_up(zx_machine* m, uint32_t delay) {
    const uint32_t now = machine_get_cycles(m) + delay;
    const uint32_t dt = now - m->ay_clk;
    // A time already passed (an I/O cycle ahead of the frame's end) adds nothing.
    if (int32_t(dt) <= 0) return;
    m->ay_clk = now;
    if (m->mixer) ay_sound_run(&m->ay, dt);
}

void machine_map_pages(zx_machine* m) {
    z80_cpu* cpu = m->cpu.get();
    pg_map(&m->paging, cpu);
    zx_watch_set* w = &m->watch;
    if (!cpu || w->list.empty()) return;
    // Watched pages stay with the callbacks.
    for (unsigned page = 0; page < Z80_PAGES; page++)
        if (zx_watch_page_wr(w, page)) cpu->wr_page[page] = nullptr;
    zx_watch_update(m);
}

void machine_page(zx_machine* m, uint8_t value) {
    zx_paging* p = &m->paging;
    if (!pg_write(p, value)) return;
    machine_map_pages(m);
    uint8_t* screen = pg_bank_ptr(p, pg_screen_bank(p));
    if (m->video.screen != screen) {
        m->video.screen = screen;
        m->video.screen_plain = false;
    }
}

int machine_setup_video(zx_machine* m, uint32_t video_w, uint32_t video_h) {
    log_tagged("VIDEO:", "w=%u h=%u\n", video_w, video_h);
    m->video_w_cfg = video_w;
    m->video_h_cfg = video_h;
    uint8_t* screen = m->bus ? bus_get_ptr(m->bus.get(), 0x4000, 0x1B00) : nullptr;
    if (const zx_model* md = model_find(m->model)) m->model_row = md;
    int r = video_setup(&m->video, video_w, video_h, screen);
    video_set_model(&m->video, m->model_row);
    m->video.irq_ext = m;
    m->video.irq_set = m->cpu ? machine_irq : nullptr;
    kbd_set_frame_sync(&m->kbd, m->video.irq_set != nullptr);
    if (z80_cpu* cpu = m->cpu.get()) {
        const uint32_t len = m->video.frame_cycles;
        m->contention.reset(new (std::nothrow) uint8_t[len + Z80_CONTEND_PAD]());
        if (m->contention) {
            video_contention(&m->video, m->contention.get());
            z80_set_contention(cpu, m->contention.get(), len,
                               model_contended_pages(m->model_row, MODEL_FIXED_BANKS));
            cpu->contend_base = cpu->clk_total + 1 - m->video.frame_clock;
        }
    }
    term_device* t = m->term.get();
    m->video.frame_term = t;
    if (t && !t->is_open) {
        term_set_size(t, m->video.vis_w, m->video.vis_h);
        if (!t->open || t->open(t->ext, m->video.vis_w, m->video.vis_h) == 0) t->is_open = true;
    }
    return r;
}

void machine_reset(zx_machine* m) {
    log_debug("system reset\n");
    kbd_reset(&m->kbd);
    video_reset(&m->video);
    if (m->cpu) {
        z80_reset(m->cpu.get());
        m->cpu->contend_base = m->cpu->clk_total + 1;  // the next cycle starts the frame
    }
    if (machine_paged(m)) {
        pg_reset(&m->paging);
        machine_map_pages(m);
        m->video.screen = pg_bank_ptr(&m->paging, 5);
    }
    if (m->ay_on) {
        machine_ay_catch_up(m);
        ay_psg_reset(&m->ay.psg, AY_KIND_8912);
    }
}

namespace {

// The floating bus: the byte the ULA fetches in the T-state in which the
// CPU samples the data bus, the last of the I/O cycle's four; 0xFF while it
// fetches nothing.
uint8_t floating_bus(const zx_machine* m) {
    const z80_cpu* c = m->cpu.get();
    const uint32_t t = (c->clk_total - c->contend_base + c->io_t + m->model_row->bus_sample) % m->video.frame_cycles;
    return video_floating_bus(&m->video, t);
}

// Port reads of the 128K and +2 beyond the ULA: the AY's selected register
// at FFFDh, the floating bus on every other port; reading a port that
// decodes as 7FFDh writes the byte read to it.
uint8_t paged_port_read(zx_machine* m, uint16_t port) {
    uint8_t v;
    if (m->ay_on && (port & 0xC002) == 0xC000 && ay_psg_selected(&m->ay.psg)) {
        v = ay_psg_read(&m->ay.psg, m->ay.psg.latch);
    } else if ((port & 0xFF) == 0x1F && kbd_keypad_mode(&m->kbd) == KEYPAD_KEMPSTON) {
        v = kbd_kempston(&m->kbd);
    } else {
        v = floating_bus(m);
    }
    if (pg_port_decoded(port)) machine_page(m, v);
    return v;
}

}  // namespace

uint8_t machine_port_read(void* ext, uint16_t port) {
    auto* m = static_cast<zx_machine*>(ext);
    // The run loop may have let the CPU run ahead of the beam and the tape.
    machine_catch_up(m);
    if ((port & 1) != 0 && machine_paged(m)) return paged_port_read(m, port);
    if ((port & 1) == 0) {
        const uint8_t k = kbd_read(&m->kbd, uint8_t(port >> 8));
        // EAR as it is at the I/O cycle: a tape edge may come first.
        uint8_t ear = m->ear_in;
        if (m->cpu && cas_edge_within(&m->cas, m->cpu->io_t)) [[unlikely]] {
            const uint8_t next = cas_next_level(&m->cas);
            if (next != m->cas.in_level) ear = next;
        }
        uint8_t v = uint8_t((~k & 0xBF) | (ear ? 0x40 : 0));
        // A loader polls with interrupts off: such reads weigh more.
        m->cas.assist.ear_reads += m->cpu && !m->cpu->iff1 ? LOADER_READ_WEIGHT : 1;
        if ((port & 0xFF) != 0xFE) log_debug("IN %04lX -> %02X\n", (unsigned long)port, v);
        return v;
    }
    // An AY fitted to a 48K answers at FFFDh.
    if (m->ay_on && (port & 0xC002) == 0xC000 && ay_psg_selected(&m->ay.psg))
        return ay_psg_read(&m->ay.psg, m->ay.psg.latch);
    if ((port & 4) == 0) return 0xFF;
    uint8_t low = uint8_t(port);
    if (low == 0x1F) return kbd_kempston(&m->kbd);
    if (low == 0xFF || low == 0x9F) return floating_bus(m);
    return 0xFF;
}

namespace {

// Whether an ULA write can change the border: the same colour again, with
// no change pending, changes nothing the beam shows.
bool border_changes(const zx_machine* m, uint8_t value) {
    return (value & 7) != m->video.border || m->video.border_wait;
}

}  // namespace

void machine_port_write(void* ext, uint16_t port, uint8_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    const uint32_t io = m->cpu ? m->cpu->io_t : 0;
    if ((port & 0xFF) == 0xFE) {
        // The beam and the tape need to be up to date only for a border or
        // MIC change: the speaker reads the time itself.
        if (border_changes(m, value) || ((value ^ m->ula_last) & 0x08)) machine_catch_up(m);
        ula_write(m, value, io);
        return;
    }
    machine_catch_up(m);
    if (machine_paged(m) && pg_port_decoded(port)) machine_page(m, value);
    if (m->ay_on && (port & 0x8002) == 0x8000) {
        ay_psg* ay = &m->ay.psg;
        if (port & 0x4000) {  // FFFDh: select
            ay->latch = value;
        } else if (ay_psg_selected(ay)) {  // BFFDh: write
            machine_ay_catch_up(m, io);
            ay_psg_write(ay, ay->latch, value);
            ay_rec_write(&m->ay_rec, ay->latch, value);
        }
    }
    if ((port & 4) == 0) {
        log_debug("OUT %04lX, %02X\n", (unsigned long)port, value);
    } else if ((port & 1) == 0) {
        log_debug("OUT %04lX, %02X\n", (unsigned long)port, value);
        ula_write(m, value, io);
    }
}

void ula_write(zx_machine* m, uint8_t value, uint32_t delay) {
    uint8_t changed = value ^ m->ula_last;
    if (changed & 0x08) cas_set_out_level(&m->cas, (value & 0x08) ? 0 : 1, delay);
    if (changed & 0x10) spk_set_bit(&m->speaker, (value >> 4) & 1, delay);
    m->ula_last = value;
    if (border_changes(m, value)) video_set_border(&m->video, value & 7, delay);
}

// The machine's cycle count, with the cycles the CPU has run ahead of it.
uint32_t machine_get_cycles(void* ext) {
    const auto* m = static_cast<zx_machine*>(ext);
    const zx_video& v = m->video;
    return m->cycles + (v.deferred ? m->cpu->clk_total - v.deferred_clk : 0);
}

void machine_tape_level(void* ext, unsigned level) {
    static_cast<zx_machine*>(ext)->ear_in = level ? 1 : 0;
}

uint16_t machine_pc(void* ext) {
    auto* m = static_cast<zx_machine*>(ext);
    return m && m->cpu ? m->cpu->PC : 0;
}

void machine_on_key(void* ext, unsigned event, unsigned key) {
    auto* m = static_cast<zx_machine*>(ext);
    if (const unsigned magic = kbd_event(&m->kbd, event, key)) machine_magic_key(m, magic);
}

void machine_magic_key(zx_machine* m, unsigned key) {
    switch (key) {
    case 1:   // ESC
    case 91:  // KP_5
        set_keypad_mode(&m->kbd, (kbd_keypad_mode(&m->kbd) + 1u) % 3u);
        break;
    case 2: set_speed(m, 1); break;   // F1
    case 3: set_speed(m, 4); break;   // F2
    case 4: set_speed(m, 8); break;   // F3
    case 5: set_speed(m, 0); break;   // F4
    case 6:                           // F5
        if (m->request.fn) m->request.fn(m->request.ext, m, ZX_REQ_SNAPSHOT);
        break;
    case 9:                           // F8
        if (m->request.fn) m->request.fn(m->request.ext, m, ZX_REQ_STOP);
        else m->stop_request = 1;
        break;
    case 10:                          // F9
        if (!cas_play_image(&m->cas)) {
            console_print("CASSETTE no tape to play: name one with cassette.read, or choose one in the menu (F1)\n");
            if (m->term) term_set_msg(m->term.get(), "term.title", "orv - no tape to play");
            break;
        }
        cas_message(&m->cas, "emu.cas.play", "");
        break;
    case 11: cas_message(&m->cas, "emu.cas.record", ""); break;  // F10
    case 12: cas_message(&m->cas, "emu.cas.load", "0"); break;   // F11
    case 13: cas_message(&m->cas, "emu.cas.stop", ""); break;    // F12
    case 53:                                                   // k
        kbd_select_kempston(&m->kbd);
        break;
    default: log_debug("unknown magic key (%u)\n", key); break;
    }
}

int machine_shutdown(zx_machine* m) {
    if (m->ay_on) {
        machine_ay_catch_up(m);
        ay_sound_flush(&m->ay);
        const char* why = nullptr;
        if (ay_rec_stop(&m->ay_rec, &why) != 0) log_error("*** writing the AY log failed (%s)\n", why);
    }
    m->mixer = nullptr;
    // A WAV copy cut short fails the run as a tape not written back does.
    int rc = spk_close(&m->speaker);
    if (cas_write_back(&m->cas) != 0) rc = 1;
    cas_free(&m->cas);
    video_free(&m->video);
    m->video.frame_term = nullptr;
    m->term.reset();
    m->video.irq_set = nullptr;
    kbd_set_frame_sync(&m->kbd, false);
    if (m->cpu) z80_free(m->cpu);
    m->video.screen = nullptr;
    m->bus.reset();
    return rc;
}
