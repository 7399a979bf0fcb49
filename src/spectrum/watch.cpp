/*
 * Stops a run when the emulated CPU touches a watched address or port, or when the video reaches a
 * watched T-state or frame. zx_watch_update must follow a change to the list, since it rebuilds
 * the page maps, flags and CPU hooks from it. A run is bracketed by zx_watch_begin and
 * zx_watch_end; in between, accesses leave their first match in `hit`, and zx_watch_pending
 * reports it and tests the timed kinds by comparing the beam's position with that of the previous
 * call.
 */
#include "spectrum/watch.h"

#include <cstring>

#include "spectrum/machine.h"

namespace {

bool is_mem(zx_watch_kind k) { return k == WATCH_WRITE || k == WATCH_READ; }
bool is_port(zx_watch_kind k) { return k == WATCH_IN || k == WATCH_OUT; }

// One bit per page, eight to a byte: page 10 is bit 2 of map[1].
void set_bit(uint8_t* map, unsigned i) { map[i >> 3] = uint8_t(map[i >> 3] | 1u << (i & 7)); }

bool covers(const zx_watchpoint& p, zx_watch_kind kind, uint32_t addr) {
    if (p.kind != kind) return false;
    // A port matches on the bits in mask alone: with lo 0xFE and mask 0xFF, port 0x7FFE matches
    // too. Memory ranges include both ends.
    return is_port(kind) ? (addr & p.mask) == (p.lo & p.mask) : addr >= p.lo && addr <= p.hi;
}

// Records the first access of the instruction that a watchpoint covers.
void note(zx_watch_set* w, zx_watch_kind kind, uint32_t addr, uint8_t value) {
    if (!w->armed || w->hit.pending) return;
    for (const zx_watchpoint& p : w->list) {
        if (!covers(p, kind, addr)) continue;
        // The index stays 0 here because several watchpoints may cover one access; zx_watch_covers
        // matches again by address.
        w->hit = {true, kind, 0, addr, value};
        return;
    }
}

uint8_t port_read_shim(void* ext, uint16_t port) {
    auto* m = static_cast<zx_machine*>(ext);
    zx_watch_set* w = &m->watch;
    // The read comes first because the hit records the value it returned.
    const uint8_t v = w->port_read8 ? w->port_read8(w->port_rd_ext, port) : 0;
    note(w, WATCH_IN, port, v);
    return v;
}

void port_write_shim(void* ext, uint16_t port, uint8_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    zx_watch_set* w = &m->watch;
    note(w, WATCH_OUT, port, value);
    if (w->port_write8) w->port_write8(w->port_wr_ext, port, value);
}

// The frame T-state, with the cycles the CPU has run ahead of the video.
uint32_t frame_t(const zx_machine* m) {
    const zx_video& v = m->video;
    const uint32_t ahead = v.deferred ? m->cpu->clk_total - v.deferred_clk : 0;
    // Running ahead may cross the frame's end: 69880 plus 20 cycles gives 12 in a frame of 69888.
    return (v.frame_clock + ahead) % (v.frame_cycles ? v.frame_cycles : 1);
}

} // namespace

void zx_watch_update(zx_machine* m) {
    zx_watch_set* w = &m->watch;
    z80_cpu* cpu = m->cpu.get();
    std::memset(w->page_rd, 0, sizeof w->page_rd);
    std::memset(w->page_wr, 0, sizeof w->page_wr);
    w->mem_write = false;
    w->timed = false;
    bool shims = false;
    for (const zx_watchpoint& p : w->list) {
        if (is_mem(p.kind))
            for (unsigned page = p.lo >> Z80_PAGE_SHIFT; page <= (p.hi >> Z80_PAGE_SHIFT); page++)
                set_bit(p.kind == WATCH_WRITE ? w->page_wr : w->page_rd, page);
        if (p.kind == WATCH_WRITE) w->mem_write = true;
        if (p.kind == WATCH_TSTATE || p.kind == WATCH_FRAME) w->timed = true;
        // Write watchpoints need no shim, as memory writes are reported through zx_watch_write.
        if (p.kind == WATCH_READ || is_port(p.kind)) shims = true;
    }
    if (!cpu) return;
    // Pages the CPU maps itself (the ROM) go to the callback while watched.
    for (unsigned page = 0; page < Z80_PAGES; page++) {
        if (zx_watch_page_rd(w, page) && cpu->rd_page[page]) {
            // The saved pointer also marks the page as taken over, so a later update can give it
            // back once no read watchpoint touches it.
            w->saved_rd[page] = cpu->rd_page[page];
            cpu->rd_page[page] = nullptr;
        } else if (!zx_watch_page_rd(w, page) && w->saved_rd[page]) {
            cpu->rd_page[page] = w->saved_rd[page];
            w->saved_rd[page] = nullptr;
        }
    }
    // Saving only on the first installation matters: a second pass would save the shims as the
    // originals, and they would then call themselves without end.
    if (shims && !w->shims) {
        w->read8 = cpu->mem_read8;
        w->read_ext = cpu->mem_rd_ext;
        w->port_read8 = cpu->port_read8;
        w->port_rd_ext = cpu->port_rd_ext;
        w->port_write8 = cpu->port_write8;
        w->port_wr_ext = cpu->port_wr_ext;
        cpu->mem_read8 = zx_watch_read;
        cpu->mem_rd_ext = m;
        cpu->port_read8 = port_read_shim;
        cpu->port_rd_ext = m;
        cpu->port_write8 = port_write_shim;
        cpu->port_wr_ext = m;
        w->shims = true;
    } else if (!shims && w->shims) {
        cpu->mem_read8 = w->read8;
        cpu->mem_rd_ext = w->read_ext;
        cpu->port_read8 = w->port_read8;
        cpu->port_rd_ext = w->port_rd_ext;
        cpu->port_write8 = w->port_write8;
        cpu->port_wr_ext = w->port_wr_ext;
        w->shims = false;
    }
}

void zx_watch_write(zx_machine* m, uint32_t addr, uint8_t value) { note(&m->watch, WATCH_WRITE, addr & 0xFFFF, value); }

uint8_t zx_watch_read(void* ext, uint32_t addr) {
    auto* m = static_cast<zx_machine*>(ext);
    zx_watch_set* w = &m->watch;
    const uint8_t v = w->read8 ? w->read8(w->read_ext, addr) : 0;
    note(w, WATCH_READ, addr & 0xFFFF, v);
    return v;
}

void zx_watch_begin(zx_machine* m) {
    zx_watch_set* w = &m->watch;
    // With an empty list `note` returns at once, even if the hooks are still installed.
    w->armed = !w->list.empty();
    w->hit.pending = false;
    if (m->cpu) w->last_t = frame_t(m);
    w->last_frame = m->video.frame_count;
}

void zx_watch_end(zx_machine* m) { m->watch.armed = false; }

bool zx_watch_pending(zx_machine* m) {
    zx_watch_set* w = &m->watch;
    if (w->hit.pending) return true;
    if (!w->timed) return false;
    const uint32_t t = frame_t(m), frame = m->video.frame_count;
    for (size_t i = 0; i < w->list.size() && !w->hit.pending; i++) {
        const zx_watchpoint& p = w->list[i];
        if (p.kind == WATCH_TSTATE) {
            // Passed since the last instruction, within the frame or across its end.
            const bool passed = t >= w->last_t ? p.lo >= w->last_t && p.lo < t : p.lo >= w->last_t || p.lo < t;
            if (passed && t != w->last_t) w->hit = {true, p.kind, uint32_t(i), t, 0};
        } else if (p.kind == WATCH_FRAME && w->last_frame < p.lo && frame >= p.lo) {
            w->hit = {true, p.kind, uint32_t(i), frame, 0};
        }
    }
    w->last_t = t;
    w->last_frame = frame;
    return w->hit.pending;
}

bool zx_watch_needs_machine(const zx_machine* m) {
    for (const zx_watchpoint& p : m->watch.list)
        if (p.kind == WATCH_FRAME) return true;
    return false;
}

bool zx_watch_covers(const zx_watch_set* w, size_t i, const zx_watch_hit& h) {
    const zx_watchpoint& p = w->list[i];
    // Timed hits carry their list index, so only that very entry matches.
    if (h.kind == WATCH_TSTATE || h.kind == WATCH_FRAME) return i == h.index;
    return covers(p, h.kind, h.addr);
}
