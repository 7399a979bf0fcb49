#include "spectrum/run.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "cpu/z80_timing.h"
#include "sound/speaker.h"
#include "spectrum/tape_assist.h"
#include "terminal/menu.h"
#include "terminal/term.h"

namespace {

// The terminal's menu is open: the program that runs the machine holds it
// until the menu closes (or leaves it open and stops).
[[gnu::noinline]] void menu_hold(zx_machine* m) {
    if (m->request.fn) m->request.fn(m->request.ext, m, ZX_REQ_MENU);
}

bool host_now(void*, uint32_t* us) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return false;
    *us = uint32_t(uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec));
    return true;
}

void host_sleep_ms(void*, uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    // A signal ends the sleep early, which lets a stop take effect at once.
    nanosleep(&ts, nullptr);
}

uint32_t time_or_zero() {
    uint32_t t = 0;
    if (!run_clock.now(run_clock.ext, &t)) t = 0;
    return t;
}

} // namespace

run_host_clock run_clock = {host_now, host_sleep_ms, nullptr};

void run_clock_default() { run_clock = {host_now, host_sleep_ms, nullptr}; }

void pacing_restart(zx_machine* m) {
    m->sync_acc = 0;
    m->sync_balance = 0;
    m->sync_time = time_or_zero();
}

void run_setup(zx_machine* m) {
    // A model switch waits for the run to unwind: nothing holds the old
    // CPU or memory here.
    if (m->stop_request == ZX_STOP_REBUILD && m->request.fn) {
        m->stop_request = 0;
        m->request.fn(m->request.ext, m, ZX_REQ_MODEL);
        if (m->stop_request != 0) return;  // no machine to run
    }
    m->stop_request = 0;
    pacing_restart(m);
}

namespace {

// The screen memory's pages: writes there stay visible to the run loop.
constexpr unsigned SCREEN_FIRST_PAGE = 0x4000 >> Z80_PAGE_SHIFT;
constexpr unsigned SCREEN_LAST_PAGE = 0x5AFF >> Z80_PAGE_SHIFT;

// Cycles from now before the next one that needs the whole per-cycle step:
// the frame end (and with it the interrupt), the housekeeping tick, the end
// of a tape pulse, a recording count about to overflow. Line ends within
// the frame are the video's own business.
uint32_t quiet_span(const zx_machine* m) {
    if (m->cycles_div >= ZX_TICK_CYCLES - 1) return 0;
    uint32_t k = std::min(ZX_TICK_CYCLES - 1 - m->cycles_div, video_quiet(&m->video));
    // A stretch without screen fetches ends where they begin, so that it
    // can run with direct screen stores (run_quiet).
    if (m->video.screen_plain) {
        const uint32_t free = video_fetch_free(&m->video);
        if (free) k = std::min(k, free);
    }
    const cas_deck& d = m->cas;
    if (d.running && d.record) {
        if (d.count >= UINT32_MAX - 1) return 0;
        k = std::min(k, UINT32_MAX - 1 - d.count);
    } else if (d.running) {
        if (d.count <= 1) return 0;
        k = std::min(k, d.count - 1);
    }
    return k;
}

// k cycles of everything but the CPU, none of them special: what k calls of
// video_clock and cas_step do there (keep the two in step with them).
void advance_others(zx_machine* m, uint32_t k) {
    m->cycles += k;
    m->cycles_div += k;
    video_run(&m->video, k);
    cas_deck* d = &m->cas;
    if (d->running) {
        if (d->record) d->count += k;
        else d->count -= k;
    }
}

// Running ahead needs every screen write to pass the machine's write
// callback, with no write page mapped over the screen memory.
bool can_run_ahead(const zx_machine* m) {
    const z80_cpu* cpu = m->cpu.get();
    if (cpu->mem_write8 != machine_mem_write || cpu->mem_wr_ext != m) return false;
    for (unsigned p = SCREEN_FIRST_PAGE; p <= SCREEN_LAST_PAGE; p++)
        if (cpu->wr_page[p]) return false;
    return true;
}

bool watched(const run_watch* w, uint16_t pc) {
    return w->every || (w->at && (w->at[pc >> 3] >> (pc & 7) & 1));
}

// What a watched run found: nothing, a watched instruction whose check is
// still to come, or a check (run in place) that ended the run.
enum watch_hit { HIT_NONE, HIT_CHECK, HIT_STOP };

// The CPU over k cycles, stopping after an instruction that leaves PC on a
// watched address; returns the cycles run. A check that looks only at the
// CPU runs in place, inside the CPU's loop, and the run goes on unless it
// ends it. A countdown at zero (a record never reset) first steps alone:
// z80_clock_run(cpu, 1) runs the instruction (if any) that starts at once.
uint32_t clock_watched(z80_cpu* cpu, uint32_t k, const run_watch* w, watch_hit* hit) {
    if (!w->every && !w->at) {
        z80_clock(cpu, k);
        return k;
    }
    z80_watch cw;
    cw.at = w->every ? nullptr : w->at;
    if (w->cpu_only) {
        cw.check = w->check;
        cw.ext = w->ext;
    }
    uint32_t left = k;
    while (left) {
        bool stop = false;
        if (cpu->delay) {
            left -= z80_clock_watch(cpu, left, &cw, &stop);
        } else {
            const uint32_t insns = cpu->insn_count;
            z80_clock_run(cpu, 1);
            left -= 1;
            const uint16_t pc = cpu->PC;
            stop = cpu->insn_count != insns && (!cw.at || (cw.at[pc >> 3] >> (pc & 7) & 1)) &&
                   (!cw.check || cw.check(cw.ext));
        }
        if (stop) {
            *hit = w->cpu_only ? HIT_STOP : HIT_CHECK;
            return k - left;
        }
    }
    return k;
}

// k quiet cycles: the CPU runs its instructions in one go while the rest of
// the machine follows lazily, brought up to date by whatever observes it
// (ports, screen writes) and at the end. With a watch the run ends early
// after a watched instruction (*hit set); returns the cycles run.
uint32_t run_quiet(zx_machine* m, uint32_t k, const run_watch* w, watch_hit* hit) {
    z80_cpu* cpu = m->cpu.get();
    if (cpu->delay > k) {  // no instruction starts: only counting
        advance_others(m, k);
        cpu->delay -= k;
        cpu->clk_total += k;
        return k;
    }
    if (!can_run_ahead(m)) {
        for (uint32_t i = 0; i < k; i++) {
            const uint32_t insns = cpu->insn_count;
            machine_clock(m);
            if (w && cpu->insn_count != insns && watched(w, cpu->PC)) {
                *hit = HIT_CHECK;
                return i + 1;
            }
        }
        return k;
    }
    zx_video* v = &m->video;
    const uint32_t start = cpu->clk_total;
    v->deferred = true;
    v->deferred_clk = start;
    // Where the beam fetches nothing the screen stores go straight to the
    // screen memory, past the write callback.
    const bool direct = v->screen_plain && video_fetch_free(v) >= k && !m->watch.mem_write;
    if (direct)
        for (unsigned p = SCREEN_FIRST_PAGE; p <= SCREEN_LAST_PAGE; p++)
            cpu->wr_page[p] = v->screen + ((p - SCREEN_FIRST_PAGE) << Z80_PAGE_SHIFT);
    uint32_t ran = k;
    if (w) ran = clock_watched(cpu, k, w, hit);
    else z80_clock(cpu, k);
    if (direct)
        for (unsigned p = SCREEN_FIRST_PAGE; p <= SCREEN_LAST_PAGE; p++) cpu->wr_page[p] = nullptr;
    v->deferred = false;
    advance_others(m, start + ran - v->deferred_clk);
    return ran;
}

} // namespace

void machine_catch_up_now(zx_machine* m) {
    zx_video* v = &m->video;
    const uint32_t k = m->cpu->clk_total - v->deferred_clk;
    if (k) {
        advance_others(m, k);
        v->deferred_clk += k;
    }
}

// Running ahead, the CPU reaches this only for the screen memory and the
// pages that are not plain RAM (the ROM).
namespace {

// The offset of a CPU address in the screen memory the ULA shows, 0x1B00 or
// more when the address is not there. On the 128K the screen shown is bank
// 5 at 4000h or bank 7 (the shadow screen), seen at C000h too when paged
// in there.
inline uint32_t shown_screen_ofs(const zx_machine* m, uint32_t addr) {
    if (!machine_paged(m)) return addr - 0x4000u;
    const zx_paging* p = &m->paging;
    const unsigned shown = pg_screen_bank(p);
    if (addr >= 0xC000) return pg_top_bank(p) == shown ? addr - 0xC000u : 0x1B00;
    return shown == 5 ? addr - 0x4000u : 0x1B00;
}

}  // namespace

void machine_mem_write(void* ext, uint32_t addr, uint8_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    if (m->watch.mem_write) [[unlikely]]
        zx_watch_write(m, addr, value);
    const uint32_t ofs = shown_screen_ofs(m, addr);
    if (ofs < 0x1B00u) {
        zx_video* v = &m->video;
        const z80_cpu* c = m->cpu.get();
        // The video needs to see a write only when the beam fetches the
        // byte between where the video stands and a little past the write:
        // everywhere else the byte reads the same to it whenever it changes.
        // An interrupt's pushes come after the instruction before it, which
        // may be long; a write still due may be overtaken.
        if (v->screen && v->screen[ofs] != value && c) {
            const uint32_t lag = v->deferred ? c->clk_total - v->deferred_clk : 0;
            if (c->accepting || v->write_wait || video_fetch_within(v, ofs, lag + VIDEO_WRITE_AHEAD)) [[unlikely]] {
                machine_catch_up(m);
                // Only a byte the beam is about to fetch needs the write's
                // T-state.
                if (c->accepting || video_fetch_near(v, ofs))
                    video_screen_write(v, ofs, v->screen[ofs], z80_write_offset(c, uint16_t(addr)));
            }
        }
        if (v->screen_plain && v->screen && addr < 0x8000) {
            v->screen[ofs] = value;
            return;
        }
    }
    bus_write8(m->bus.get(), addr, value);
}

namespace {

// The data behind page p when every access to it would reach one block's
// plain memory: the first block added that overlaps the page covers all of
// it, has data and no access callback (for writes: and is not read-only).
uint8_t* plain_page(const bus_map* bus, unsigned p, bool write) {
    const uint32_t lo = p << Z80_PAGE_SHIFT, hi = lo + Z80_PAGE_MASK;
    for (const bus_entry& e : bus->entries) {
        const bus_block* b = e.block;
        if (b->end < lo || b->base > hi) continue;
        if (b->base > lo || b->end < hi || !b->data) return nullptr;
        if (write ? (b->write8 || b->readonly) : b->read8 != nullptr) return nullptr;
        return b->data + (lo - b->base);
    }
    return nullptr;
}

// While machine_advance runs, the CPU reaches plain RAM through page
// pointers, as it reaches the ROM; a page pointer and the bus give the same
// bytes. Writes to the screen memory still go through the bus callback, so
// that running ahead sees them. Pages already mapped stay as they are, and
// the pages as they were come back at the end.
struct page_table {
    uint8_t* rd[Z80_PAGES];
    uint8_t* wr[Z80_PAGES];
};

struct run_pages {
    page_table saved;     // the CPU's own pages
    page_table plain;     // plain memory of the bus, null elsewhere
    uint32_t blocks = 0;  // bus blocks when `plain` was found
    uint32_t paging_gen = 0;  // the paging's mapping then
    bool screen_plain = false;  // the screen memory's pages are plain, at `screen`
};

void find_plain_pages(const zx_machine* m, run_pages* r) {
    std::memset(&r->plain, 0, sizeof r->plain);
    const z80_cpu* cpu = m->cpu.get();
    const bus_map* bus = m->bus.get();
    r->blocks = bus ? bus->count() : 0;
    r->paging_gen = m->paging.gen;
    if (!bus) return;
    // Watchpoints' reads pass through their shim to the bus; the pages
    // they watch stay with the callbacks.
    const zx_watch_set* w = &m->watch;
    const bool reads = (cpu->mem_read8 == bus_read8 && cpu->mem_rd_ext == bus) ||
                       (cpu->mem_read8 == zx_watch_read && w->read8 == bus_read8 && w->read_ext == bus);
    const bool writes = cpu->mem_write8 == machine_mem_write && cpu->mem_wr_ext == m;
    for (unsigned p = 0; p < Z80_PAGES; p++) {
        if (reads && !zx_watch_page_rd(w, p)) r->plain.rd[p] = plain_page(bus, p, false);
        if (writes && (p < SCREEN_FIRST_PAGE || p > SCREEN_LAST_PAGE) && !zx_watch_page_wr(w, p))
            r->plain.wr[p] = plain_page(bus, p, true);
    }
    const uint8_t* screen = m->video.screen;
    r->screen_plain = screen != nullptr;
    for (unsigned p = SCREEN_FIRST_PAGE; p <= SCREEN_LAST_PAGE && r->screen_plain; p++)
        r->screen_plain = plain_page(bus, p, true) == screen + ((p - SCREEN_FIRST_PAGE) << Z80_PAGE_SHIFT);
}

void map_plain_pages(zx_machine* m, run_pages* r) {
    z80_cpu* cpu = m->cpu.get();
    std::memcpy(&r->saved.rd, cpu->rd_page, sizeof r->saved.rd);
    std::memcpy(&r->saved.wr, cpu->wr_page, sizeof r->saved.wr);
    if ((m->bus && m->bus->count() != r->blocks) || m->paging.gen != r->paging_gen) find_plain_pages(m, r);
    for (unsigned p = 0; p < Z80_PAGES; p++) {
        if (!cpu->rd_page[p]) cpu->rd_page[p] = r->plain.rd[p];
        if (!cpu->wr_page[p]) cpu->wr_page[p] = r->plain.wr[p];
    }
    m->video.screen_plain = r->screen_plain;
}

// A paged machine's pages are its mapping as it is now, which a port
// write may have changed since they were saved.
void restore_pages(zx_machine* m, const run_pages* r) {
    z80_cpu* cpu = m->cpu.get();
    std::memcpy(cpu->rd_page, r->saved.rd, sizeof r->saved.rd);
    std::memcpy(cpu->wr_page, r->saved.wr, sizeof r->saved.wr);
    if (machine_paged(m) && m->paging.gen != r->paging_gen) machine_map_pages(m);
    m->video.screen_plain = false;
}

} // namespace

namespace {

// machine_advance, and with a watch its instruction-watching form.
template <bool WATCH>
uint64_t advance(zx_machine* m, uint64_t n, const run_watch* w) {
    run_pages pages;
    find_plain_pages(m, &pages);
    map_plain_pages(m, &pages);
    const z80_cpu* cpu = m->cpu.get();
    uint64_t done = 0;
    while (done < n && m->stop_request.load(std::memory_order_relaxed) == 0) {
        const uint64_t k = std::min<uint64_t>(quiet_span(m), n - done);
        if (k) {
            watch_hit hit = HIT_NONE;
            done += run_quiet(m, uint32_t(k), WATCH ? w : nullptr, &hit);
            if (WATCH && hit != HIT_NONE) {
                if (hit == HIT_STOP || w->check(w->ext)) break;
                continue;
            }
            if (done == n) break;
        }
        const uint32_t insns = cpu->insn_count;
        if (m->cycles_div >= ZX_TICK_CYCLES - 1) [[unlikely]] {
            // The tick may reach anything (messages, snapshots): it sees
            // the pages as they are outside the run.
            restore_pages(m, &pages);
            machine_clock(m);
            map_plain_pages(m, &pages);
        } else {
            machine_clock(m);
        }
        done++;
        if (WATCH && cpu->insn_count != insns && watched(w, cpu->PC) && w->check(w->ext)) break;
    }
    restore_pages(m, &pages);
    return done;
}

} // namespace

uint64_t machine_advance(zx_machine* m, uint64_t n) { return advance<false>(m, n, nullptr); }

uint64_t machine_advance_watch(zx_machine* m, uint64_t n, const run_watch* w) {
    return advance<true>(m, n, w);
}

void machine_run(zx_machine* m) {
    do {
        run_setup(m);
        // A run that resumes with the menu still open stays paused where it was.
        if (m->term && m->term->menu && m->term->menu->open) [[unlikely]]
            menu_hold(m);
        while (m->stop_request.load(std::memory_order_relaxed) == 0) machine_advance(m, ~0ull);
    } while (m->stop_request == ZX_STOP_REBUILD);
}

void machine_pace(zx_machine* m) {
    uint32_t acc = m->sync_acc + ZX_TICK_CYCLES;
    uint32_t limit = m->sync_clock / 25;
    if (acc < limit) {
        m->sync_acc = acc;
        return;
    }
    m->sync_acc = acc - limit;
    uint32_t t = 0, elapsed = 0;
    if (run_clock.now(run_clock.ext, &t)) {
        elapsed = t - m->sync_time;
        m->sync_time = t;
    }
    m->sync_balance = int32_t(uint32_t(m->sync_balance) + SYNC_STEP_US - elapsed);
    if (m->sync_balance > int32_t(SYNC_STEP_US) - 1) {
        run_clock.sleep_ms(run_clock.ext, SYNC_STEP_US / 1000);
        uint32_t t2 = 0;
        if (run_clock.now(run_clock.ext, &t2)) {
            m->sync_balance = int32_t(uint32_t(m->sync_balance) - (t2 - m->sync_time));
            m->sync_time = t2;
        }
    }
    if (m->sync_balance < -SYNC_DEBT_LIMIT_US) {
        log_debug("system too slow, skipping 1 second\n");
        m->sync_balance += SYNC_DEBT_LIMIT_US;
    }
}

void machine_tick(zx_machine* m) {
    m->cycles_div -= ZX_TICK_CYCLES;
    spk_update(&m->speaker);
    if (m->sync_clock) machine_pace(m);
    const cas_assist& a = m->cas.assist;
    if (a.fastload || a.turbo || a.autoload || a.turbo_on) tape_assist_tick(m);
    if (m->cas.running || m->cas.caption_on) [[unlikely]]
        tape_caption_tick(m);
    term_device* t = m->term.get();
    if (t && t->check) t->check(t->ext);
    if (t && t->menu && t->menu->open) [[unlikely]]
        menu_hold(m);
}

void set_speed(zx_machine* m, uint32_t factor) {
    if (factor == m->speed) return;
    m->speed = factor;
    if (factor) {
        log_debug("set speed to %u\n", factor);
        m->sync_clock = factor * m->clock;
        if (m->sync_clock) {
            m->video.skip_reload = m->sync_clock / m->clock - 1;
            if (m->sync_clock < m->clock) m->video.skip_reload += 1;
        } else {
            m->video.skip_reload = 16;
        }
    } else {
        log_debug("set speed to max\n");
        m->sync_clock = 0;
        m->video.skip_reload = 16;
    }
    pacing_restart(m);
}

namespace {

// A number in C notation (decimal, 0x hexadecimal, 0 octal) that is the
// whole of `value`; false when nothing or not everything was parsed or the
// number does not fit in 64 bits.
bool parse_c_number(const char* value, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value, &end, 0);
    if (end == value || *end != 0 || errno == ERANGE) return false;
    *out = v;
    return true;
}

} // namespace

// An unsigned number: a minus sign or a value beyond 32 bits is bad.
int speed_message(zx_machine* m, const char* value) {
    long long v;
    if (std::strchr(value, '-') || !parse_c_number(value, &v)) return 1;
    if (v < 0 || v > (long long)UINT32_MAX) return 1;
    set_speed(m, uint32_t(v));
    return 0;
}

// A factor beyond 32 bits is bad; 0 or below becomes 1.
int speed_step_message(zx_machine* m, const char* value) {
    long long v;
    if (!parse_c_number(value, &v)) return 1;
    if (v > (long long)UINT32_MAX - (long long)m->speed) return 1;
    const long long f = (long long)m->speed + v;
    set_speed(m, f <= 0 ? 1 : uint32_t(f));
    return 0;
}
