/*
 * Turns the monitor's w commands into watchpoints and decides which of them fire once the machine
 * has recorded a hit. The machine's watch list and the monitor's watch_opts are parallel vectors:
 * each push, erase and clear is done on both at the same index, and zx_watch_update follows.
 * zx_watch_docmd picks the command from the second letter, and cmd_set parses the whole line
 * before it appends, so a rejected line leaves both vectors as they were. zx_watch_fire later
 * takes the pending hit and hands the command strings back to its caller instead of running them.
 */
#include "emulator/watch_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/commands.h"
#include "spectrum/machine.h"
#include "spectrum/watch.h"

// Descriptive text only: zx_watch_docmd dispatches through its own switch, so a new command needs
// an entry in both places. The option syntax is spelled out in the ww entry alone.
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

// Indexed directly by the watchpoint's kind, so the order has to follow the values of
// zx_watch_kind.
const char* const kind_names[] = {"write", "read", "in", "out", "tstate", "frame"};

bool is_mem(zx_watch_kind k) { return k == WATCH_WRITE || k == WATCH_READ; }
bool is_port(zx_watch_kind k) { return k == WATCH_IN || k == WATCH_OUT; }

// Serves both the echo after a command and the wl listing. Numbers are printed in hex, and the
// ignore count shown is what remains, because zx_watch_fire counts down the same field.
void print_line(const zx_watchpoint& p, const zx_watch_opts& o, FILE* f) {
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
    if (!o.cond.empty()) std::fprintf(f, " if \"%s\"", o.cond.c_str());
    if (o.ignore) std::fprintf(f, " ignore %lX", (unsigned long)o.ignore);
    if (!o.commands.empty()) std::fprintf(f, " do \"%s\"", o.commands.c_str());
    std::fputc('\n', f);
}

// Matches a whole word only: "if" is accepted before a space or a quote but not at the start of
// "iffy". Apart from leading spaces, nothing is consumed on a mismatch, so the callers can try one
// word after another.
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

// Looks ahead and puts the position back, so cmd_set can tell a left-out length or mask from the
// start of the options, as in "wr 4000 ignore 3".
bool at_option(mon_scanner* s) {
    const unsigned start = s->pos;
    const bool opt = keyword(s, "if") || keyword(s, "ignore") || keyword(s, "do");
    s->pos = start;
    return opt;
}

// if "expr", ignore n, do "commands", in any order; false (message
// printed) on anything else.
bool match_options(mon_scanner* s, zx_watch_opts* p) {
    char text[MON_LINE_MAX];
    while (!mon_at_end(s)) {
        if (keyword(s, "if")) {
            if (!mon_match_string(s, text)) {
                mon_error(s, "expecting expression");
                return false;
            }
            unsigned bad;
            // Checked before it is stored, so a bad expression is reported here and cmd_set
            // compiles only text that has passed. An option given twice keeps its last value.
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

void cmd_set(zx_debug* d, mon_scanner* s, zx_watch_kind kind) {
    zx_machine* m = d->machine;
    zx_watchpoint p;
    zx_watch_opts o;
    p.kind = kind;
    uint32_t v;
    if (!mon_match_list(s, &v)) {
        mon_error(s, kind == WATCH_TSTATE ? "expecting a T-state" : kind == WATCH_FRAME ? "expecting a frame count"
                     : is_port(kind) ? "expecting a port" : "expecting address");
        return;
    }
    // T-state and frame watchpoints keep the full 32-bit value; memory and port ones are cut to 16
    // bits below.
    p.lo = p.hi = v;
    if (is_mem(kind)) {
        p.lo = p.hi = v & 0xFFFF;
        uint32_t len;
        if (!at_option(s) && mon_match_list(s, &len)) {
            if (len == 0) len = 1;
            // The end is inclusive and stops at the top of memory: lo 0xFFF0 with length 0x20
            // would end at 0x1000F and is held at 0xFFFF. The 64-bit sum keeps a huge length from
            // wrapping to a small end.
            p.hi = uint32_t(std::min<uint64_t>(0xFFFF, uint64_t(p.lo) + len - 1));
        }
    } else if (is_port(kind)) {
        p.lo = p.hi = v & 0xFFFF;
        uint32_t mask;
        if (!at_option(s) && mon_match_list(s, &mask)) p.mask = uint16_t(mask);
    } else if (kind == WATCH_TSTATE && v >= m->video.frame_cycles) {
        mon_error(s, "T-state beyond the frame");
        return;
    }
    if (!match_options(s, &o)) return;
    if (!o.cond.empty()) mon_compile_list(&o.cond_prog, o.cond.c_str());
    print_line(p, o, stdout);
    std::fflush(stdout);
    m->watch.list.push_back(p);
    d->watch_opts.push_back(std::move(o));
    zx_watch_update(m);
}

} // namespace

bool zx_watch_fire(zx_debug* d, std::vector<std::string>* commands) {
    zx_machine* m = d->machine;
    zx_watch_set* w = &m->watch;
    // Copied and cleared first, so the hit is used up even when no watchpoint fires.
    const zx_watch_hit h = w->hit;
    w->hit.pending = false;
    commands->clear();
    if (!h.pending) return false;
    const bool timed = h.kind == WATCH_TSTATE || h.kind == WATCH_FRAME;
    bool fired = false;
    for (size_t i = 0; i < w->list.size() && i < d->watch_opts.size(); i++) {
        if (!zx_watch_covers(w, i, h)) continue;
        const zx_watchpoint& p = w->list[i];
        zx_watch_opts& o = d->watch_opts[i];
        uint32_t v;
        // The condition comes before the ignore count, so hits that fail it do not use the count
        // up. A condition that cannot be evaluated counts as false.
        if (!o.cond.empty() && !(mon_run_list(&o.cond_prog, &v) && v != 0)) continue;
        // With ignore 2, two qualifying hits pass and the third fires; the count then stays at 0,
        // so later ones fire too.
        if (o.ignore) {
            o.ignore--;
            continue;
        }
        if (timed)
            std::printf("W %u %s %lX at PC=%04X\n", unsigned(i), kind_names[p.kind], (unsigned long)h.addr,
                        unsigned(m->cpu->PC));
        else
            std::printf("W %u %s %04lX = %02X at PC=%04X\n", unsigned(i), kind_names[p.kind],
                        (unsigned long)h.addr, unsigned(h.value), unsigned(m->cpu->PC));
        // Pushed even when empty, so the vector has one entry per fired watchpoint.
        commands->push_back(o.commands);
        fired = true;
    }
    std::fflush(stdout);
    return fired;
}

int zx_watch_docmd(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    mon_skip_space(s);
    if (s->line[s->pos] != 'w') return 1;
    const char c = s->line[s->pos + 1];
    s->pos += 2;
    switch (c) {
    case 'w': cmd_set(d, s, WATCH_WRITE); break;
    case 'r': cmd_set(d, s, WATCH_READ); break;
    case 'i': cmd_set(d, s, WATCH_IN); break;
    case 'o': cmd_set(d, s, WATCH_OUT); break;
    case 't': cmd_set(d, s, WATCH_TSTATE); break;
    case 'f': cmd_set(d, s, WATCH_FRAME); break;
    case 'l':
        if (!mon_at_end(s)) {
            mon_error(s, "syntax error");
            break;
        }
        for (size_t i = 0; i < m->watch.list.size(); i++) {
            std::printf("%4u  ", unsigned(i));
            print_line(m->watch.list[i], d->watch_opts[i], stdout);
        }
        std::fflush(stdout);
        break;
    case 'c':
        if (mon_at_end(s)) {
            m->watch.list.clear();
            d->watch_opts.clear();
        } else {
            uint32_t index;
            while (mon_match_list(s, &index)) {
                // An index out of range is passed over. Each erase moves later entries down, so
                // the next index on the line counts in the shortened list.
                if (index >= m->watch.list.size()) continue;
                m->watch.list.erase(m->watch.list.begin() + long(index));
                d->watch_opts.erase(d->watch_opts.begin() + long(index));
            }
            if (!mon_at_end(s)) mon_error(s, "syntax error");
        }
        zx_watch_update(m);
        break;
    default:
        // Steps back onto the letter after the w, so the error points there; for a lone w that is
        // the end of the line.
        s->pos -= 1;
        mon_error(s, "w: unknown command");
        break;
    }
    return 0;
}
