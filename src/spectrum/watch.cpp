#include "spectrum/watch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/log.h"
#include "spectrum/machine.h"

const mon_cmd zx_watch_cmds[] = {
    {"wc", "[index]", "clear a watchpoint or all"},
    {"wf", "count [opts]", "watch for a frame count"},
    {"wi", "port [mask] [opts]", "watch port reads"},
    {"wl", "", "list watchpoints"},
    {"wo", "port [mask] [opts]", "watch port writes"},
    {"wr", "addr [len] [opts]", "watch memory reads (fetches too)"},
    {"wt", "tstate [opts]", "watch for a frame T-state"},
    {"ww", "addr [len] [opts]", "watch memory writes; opts: if \"e\" ignore n do \"c;..;continue\""},
};
const size_t zx_watch_cmd_count = sizeof zx_watch_cmds / sizeof zx_watch_cmds[0];

namespace {

const char* const kind_names[] = {"write", "read", "in", "out", "tstate", "frame"};

bool is_mem(zx_watch_kind k) { return k == WATCH_WRITE || k == WATCH_READ; }
bool is_port(zx_watch_kind k) { return k == WATCH_IN || k == WATCH_OUT; }

void set_bit(uint8_t* map, unsigned i) { map[i >> 3] = uint8_t(map[i >> 3] | 1u << (i & 7)); }

bool covers(const zx_watchpoint& p, zx_watch_kind kind, uint32_t addr) {
    if (p.kind != kind) return false;
    return is_port(kind) ? (addr & p.mask) == (p.lo & p.mask) : addr >= p.lo && addr <= p.hi;
}

// Records the first access of the instruction that a watchpoint covers.
void note(zx_watch_set* w, zx_watch_kind kind, uint32_t addr, uint8_t value) {
    if (!w->armed || w->hit.pending) return;
    for (const zx_watchpoint& p : w->list) {
        if (!covers(p, kind, addr)) continue;
        w->hit = {true, kind, 0, addr, value};
        return;
    }
}

uint8_t port_read_shim(void* ext, uint16_t port) {
    auto* m = static_cast<zx_machine*>(ext);
    zx_watch_set* w = &m->watch;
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
    return (v.frame_clock + ahead) % (v.frame_cycles ? v.frame_cycles : 1);
}

void print_line(const zx_watchpoint& p, FILE* f) {
    switch (p.kind) {
    case WATCH_WRITE:
    case WATCH_READ:
        std::fprintf(f, "W  %-6s %04lX-%04lX", kind_names[p.kind], (unsigned long)p.lo, (unsigned long)p.hi);
        break;
    case WATCH_IN:
    case WATCH_OUT:
        std::fprintf(f, "W  %-6s %04lX/%04X", kind_names[p.kind], (unsigned long)p.lo, unsigned(p.mask));
        break;
    default: std::fprintf(f, "W  %-6s %lX", kind_names[p.kind], (unsigned long)p.lo); break;
    }
    if (!p.cond.empty()) std::fprintf(f, " if \"%s\"", p.cond.c_str());
    if (p.ignore) std::fprintf(f, " ignore %lX", (unsigned long)p.ignore);
    if (!p.commands.empty()) std::fprintf(f, " do \"%s\"", p.commands.c_str());
    std::fputc('\n', f);
}

bool keyword(mon_scanner* s, const char* word) {
    mon_skip_space(s);
    const size_t n = std::strlen(word);
    const char* p = s->line + s->pos;
    if (std::strncmp(p, word, n) != 0) return false;
    const char c = p[n];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return false;
    s->pos += unsigned(n);
    return true;
}

bool at_option(mon_scanner* s) {
    const unsigned start = s->pos;
    const bool opt = keyword(s, "if") || keyword(s, "ignore") || keyword(s, "do");
    s->pos = start;
    return opt;
}

// if "expr", ignore n, do "commands", in any order; false (message
// printed) on anything else.
bool match_options(mon_scanner* s, zx_watchpoint* p) {
    char text[MON_LINE_MAX];
    while (!mon_at_end(s)) {
        if (keyword(s, "if")) {
            if (!mon_match_string(s, text)) {
                mon_error(s, "expecting expression");
                return false;
            }
            unsigned bad;
            if (!mon_check_list(text, &bad)) {
                mon_report_bad_expr(text, bad);
                return false;
            }
            p->cond = text;
        } else if (keyword(s, "ignore")) {
            if (!mon_match_list(s, &p->ignore)) {
                mon_error(s, "expecting a count");
                return false;
            }
        } else if (keyword(s, "do")) {
            if (!mon_match_string(s, text)) {
                mon_error(s, "expecting commands");
                return false;
            }
            p->commands = text;
        } else {
            mon_error(s, "syntax error");
            return false;
        }
    }
    return true;
}

void cmd_set(zx_machine* m, mon_scanner* s, zx_watch_kind kind) {
    zx_watchpoint p;
    p.kind = kind;
    uint32_t v;
    if (!mon_match_list(s, &v)) {
        mon_error(s, kind == WATCH_TSTATE ? "expecting a T-state" : kind == WATCH_FRAME ? "expecting a frame count"
                     : is_port(kind) ? "expecting a port" : "expecting address");
        return;
    }
    p.lo = p.hi = v;
    if (is_mem(kind)) {
        p.lo = p.hi = v & 0xFFFF;
        uint32_t len;
        if (!at_option(s) && mon_match_list(s, &len)) {
            if (len == 0) len = 1;
            p.hi = std::min<uint32_t>(0xFFFF, p.lo + len - 1);
        }
    } else if (is_port(kind)) {
        p.lo = p.hi = v & 0xFFFF;
        uint32_t mask;
        if (!at_option(s) && mon_match_list(s, &mask)) p.mask = uint16_t(mask);
    } else if (kind == WATCH_TSTATE && v >= m->video.frame_cycles) {
        mon_error(s, "T-state beyond the frame");
        return;
    }
    if (!match_options(s, &p)) return;
    if (!p.cond.empty()) mon_compile_list(&p.cond_prog, p.cond.c_str());
    print_line(p, stdout);
    std::fflush(stdout);
    m->watch.list.push_back(std::move(p));
    zx_watch_update(m);
}

} // namespace

void zx_watch_update(zx_machine* m) {
    zx_watch_set* w = &m->watch;
    z80_cpu* cpu = m->cpu.get();
    std::memset(w->page_rd, 0, sizeof w->page_rd);
    std::memset(w->page_wr, 0, sizeof w->page_wr);
    w->mem_write = false;
    bool shims = false;
    for (const zx_watchpoint& p : w->list) {
        if (is_mem(p.kind))
            for (unsigned page = p.lo >> Z80_PAGE_SHIFT; page <= (p.hi >> Z80_PAGE_SHIFT); page++)
                set_bit(p.kind == WATCH_WRITE ? w->page_wr : w->page_rd, page);
        if (p.kind == WATCH_WRITE) w->mem_write = true;
        if (p.kind == WATCH_READ || is_port(p.kind)) shims = true;
    }
    if (!cpu) return;
    // Pages the CPU maps itself (the ROM) go to the callback while watched.
    for (unsigned page = 0; page < Z80_PAGES; page++) {
        if (zx_watch_page_rd(w, page) && cpu->rd_page[page]) {
            w->saved_rd[page] = cpu->rd_page[page];
            cpu->rd_page[page] = nullptr;
        } else if (!zx_watch_page_rd(w, page) && w->saved_rd[page]) {
            cpu->rd_page[page] = w->saved_rd[page];
            w->saved_rd[page] = nullptr;
        }
    }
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
    w->armed = !w->list.empty();
    w->hit.pending = false;
    if (m->cpu) w->last_t = frame_t(m);
    w->last_frame = m->video.frame_count;
}

void zx_watch_end(zx_machine* m) { m->watch.armed = false; }

bool zx_watch_pending(zx_machine* m) {
    zx_watch_set* w = &m->watch;
    if (w->hit.pending) return true;
    bool timed = false;
    for (const zx_watchpoint& p : w->list) timed = timed || p.kind == WATCH_TSTATE || p.kind == WATCH_FRAME;
    if (!timed) return false;
    const uint32_t t = frame_t(m), frame = m->video.frame_count;
    for (size_t i = 0; i < w->list.size() && !w->hit.pending; i++) {
        const zx_watchpoint& p = w->list[i];
        if (p.kind == WATCH_TSTATE) {
            // Passed since the last instruction, within the frame or across its end.
            const bool passed = t >= w->last_t ? p.lo >= w->last_t && p.lo < t : p.lo >= w->last_t || p.lo < t;
            if (passed && t != w->last_t) w->hit = {true, p.kind, uint8_t(i), t, 0};
        } else if (p.kind == WATCH_FRAME && w->last_frame < p.lo && frame >= p.lo) {
            w->hit = {true, p.kind, uint8_t(i), frame, 0};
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

bool zx_watch_fire(zx_machine* m, std::vector<std::string>* commands) {
    zx_watch_set* w = &m->watch;
    const zx_watch_hit h = w->hit;
    w->hit.pending = false;
    commands->clear();
    if (!h.pending) return false;
    const bool timed = h.kind == WATCH_TSTATE || h.kind == WATCH_FRAME;
    bool fired = false;
    for (size_t i = 0; i < w->list.size(); i++) {
        zx_watchpoint& p = w->list[i];
        if (timed ? i != h.index : !covers(p, h.kind, h.addr)) continue;
        uint32_t v;
        if (!p.cond.empty() && !(mon_run_list(&p.cond_prog, &v) && v != 0)) continue;
        if (p.ignore) {
            p.ignore--;
            continue;
        }
        if (timed)
            std::printf("W %u %s %lX at PC=%04X\n", unsigned(i), kind_names[p.kind], (unsigned long)h.addr,
                        unsigned(m->cpu->PC));
        else
            std::printf("W %u %s %04lX = %02X at PC=%04X\n", unsigned(i), kind_names[p.kind],
                        (unsigned long)h.addr, unsigned(h.value), unsigned(m->cpu->PC));
        commands->push_back(p.commands);
        fired = true;
    }
    std::fflush(stdout);
    return fired;
}

int zx_watch_docmd(zx_machine* m, mon_scanner* s) {
    mon_skip_space(s);
    if (s->line[s->pos] != 'w') return 1;
    const char c = s->line[s->pos + 1];
    s->pos += 2;
    switch (c) {
    case 'w': cmd_set(m, s, WATCH_WRITE); break;
    case 'r': cmd_set(m, s, WATCH_READ); break;
    case 'i': cmd_set(m, s, WATCH_IN); break;
    case 'o': cmd_set(m, s, WATCH_OUT); break;
    case 't': cmd_set(m, s, WATCH_TSTATE); break;
    case 'f': cmd_set(m, s, WATCH_FRAME); break;
    case 'l':
        if (!mon_at_end(s)) {
            mon_error(s, "syntax error");
            break;
        }
        for (size_t i = 0; i < m->watch.list.size(); i++) {
            std::printf("%4u  ", unsigned(i));
            print_line(m->watch.list[i], stdout);
        }
        std::fflush(stdout);
        break;
    case 'c':
        if (mon_at_end(s)) {
            m->watch.list.clear();
        } else {
            uint32_t index;
            while (mon_match_list(s, &index))
                if (index < m->watch.list.size()) m->watch.list.erase(m->watch.list.begin() + long(index));
            if (!mon_at_end(s)) mon_error(s, "syntax error");
        }
        zx_watch_update(m);
        break;
    default:
        s->pos -= 1;
        mon_error(s, "w: unknown command");
        break;
    }
    return 0;
}
