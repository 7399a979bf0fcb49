// Address, segment:offset and expression breakpoints and their commands.
#include "monitor/breakpoint.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "monitor/symbols.h"

const mon_cmd bp_cmds[] = {
    {"bc", "[index]", "clear a breakpoint or all"},
    {"bl", "", "list breakpoints"},
    {"bs", "addr [pass [reset]]", "set an address breakpoint [pass=1 reset=0]"},
    {"bsx", "expr [pass [reset]]", "set an expression breakpoint [pass=1 reset=0]"},
};
const size_t bp_cmd_count = sizeof bp_cmds / sizeof bp_cmds[0];

void bp_deleter::operator()(breakpoint* bp) const {
    if (bp && bp->del) bp->del(bp);
}

static void bp_free(breakpoint* bp) { std::unique_ptr<breakpoint> owned(bp); }

static bool match_addr(breakpoint* bp, uint16_t seg, uint32_t offset) {
    return uint32_t(seg) * 16 + offset == bp->addr;
}

static bool match_segoff(breakpoint* bp, uint16_t seg, uint32_t offset) {
    return seg == bp->seg && offset == bp->addr;
}

// The text is evaluated as an expression list (compiled once); side
// effects happen on every check.
static bool match_expr(breakpoint* bp, uint16_t, uint32_t) {
    uint32_t v;
    return mon_run_list(&bp->prog, &v) && v != 0;
}

// The address's symbol, when it has one, ends the line.
static void print_addr(breakpoint* bp, FILE* f) {
    const char* name = mon_symbol_name_at(bp->addr);
    std::fprintf(f, "A  %08lX  %04X  %04X%s%s\n", (unsigned long)bp->addr, bp->pass, bp->reset,
                 name ? "  " : "", name ? name : "");
}

static void print_segoff(breakpoint* bp, FILE* f) {
    std::fprintf(f, "S  %04X:%04lX  %04X  %04X\n", bp->seg, (unsigned long)bp->addr, bp->pass,
                 bp->reset);
}

static void print_expr(breakpoint* bp, FILE* f) { std::fprintf(f, "E  \"%s\"\n", bp->expr.c_str()); }

static bp_ptr make(int type, uint16_t pass, uint16_t reset) {
    bp_ptr bp(std::make_unique<breakpoint>().release());
    bp->type = type;
    bp->del = bp_free;
    bp->pass = pass;
    bp->reset = reset;
    return bp;
}

bp_ptr bp_new_addr(uint32_t addr, uint16_t pass, uint16_t reset) {
    bp_ptr bp = make(BP_ADDR, pass, reset);
    bp->match = match_addr;
    bp->print = print_addr;
    bp->addr = addr;
    return bp;
}

bp_ptr bp_new_segoff(uint16_t seg, uint16_t offset, uint16_t pass, uint16_t reset) {
    bp_ptr bp = make(BP_SEGOFF, pass, reset);
    bp->match = match_segoff;
    bp->print = print_segoff;
    bp->seg = seg;
    bp->addr = offset;
    return bp;
}

bp_ptr bp_new_expr(const char* text, uint16_t pass, uint16_t reset) {
    bp_ptr bp = make(BP_EXPR, pass, reset);
    bp->match = match_expr;
    bp->print = print_expr;
    bp->expr.assign(text, std::min<size_t>(std::strlen(text), MON_LINE_MAX - 1));
    mon_compile_list(&bp->prog, bp->expr.c_str());
    return bp;
}

size_t bp_count(const breakpoint_set* set) { return set->list.size(); }

void bp_add(breakpoint_set* set, bp_ptr bp) { set->list.push_back(std::move(bp)); }

void bp_del(breakpoint_set* set, size_t index) {
    if (index < set->list.size()) set->list.erase(set->list.begin() + long(index));
}

void bp_clear(breakpoint_set* set) { std::vector<bp_ptr>().swap(set->list); }

bool bp_check(breakpoint_set* set, uint32_t pc, int stop_request) {
    for (size_t i = 0; i < set->list.size(); i++) {
        breakpoint* bp = set->list[i].get();
        if (!bp->match || !bp->match(bp, 0, pc)) continue;
        if (bp->pass != 0 && --bp->pass != 0) continue;
        if (bp->reset != 0) bp->pass = bp->reset;
        if (bp->print) bp->print(bp, stdout);
        std::fflush(stdout);
        if (bp->pass == 0) bp_del(set, i);
        return true;
    }
    return stop_request != 0;
}

bool bp_map(const breakpoint_set* set, uint8_t* map) {
    std::memset(map, 0, BP_MAP_BYTES);
    bool anywhere = false;
    for (const bp_ptr& p : set->list) {
        const breakpoint* bp = p.get();
        uint32_t pc;
        if (bp->match == match_addr) pc = bp->addr;  // segment 0: the address itself
        else if (bp->match == match_segoff) pc = bp->seg == 0 ? bp->addr : 0x10000;
        else if (!bp->match) continue;
        else {
            anywhere = true;
            continue;
        }
        if (pc < 0x10000) map[pc >> 3] = uint8_t(map[pc >> 3] | 1u << (pc & 7));
    }
    return anywhere;
}

// Optional pass and reset values; false (error printed) on leftover text.
static bool match_counts(mon_scanner* s, uint16_t* pass, uint16_t* reset) {
    *pass = 1;
    *reset = 0;
    if (mon_match_uint16(s, pass)) mon_match_uint16(s, reset);
    if (mon_at_end(s)) return true;
    mon_error(s, "syntax error");
    return false;
}

static void announce(breakpoint_set* set, bp_ptr bp) {
    bp->print(bp.get(), stdout);
    std::fflush(stdout);
    bp_add(set, std::move(bp));
}

void bp_cmd_set(breakpoint_set* set, mon_scanner* s) {
    uint32_t addr;
    if (!mon_match_list(s, &addr)) {
        mon_error(s, "expecting address");
        return;
    }
    bool segmented = false;
    uint32_t offset = 0;
    if (mon_match(s, ":")) {
        if (!mon_match_list(s, &offset)) {
            mon_error(s, "expecting offset");
            return;
        }
        segmented = true;
    }
    uint16_t pass, reset;
    if (!match_counts(s, &pass, &reset) || pass == 0) return;
    announce(set, segmented ? bp_new_segoff(uint16_t(addr), uint16_t(offset), pass, reset)
                            : bp_new_addr(addr, pass, reset));
}

void bp_cmd_set_expr(breakpoint_set* set, mon_scanner* s) {
    char text[MON_LINE_MAX];
    if (!mon_match_string(s, text)) {
        mon_error(s, "expecting expression");
        return;
    }
    unsigned bad;
    if (!mon_check_list(text, &bad)) {
        mon_report_bad_expr(text, bad);
        return;
    }
    uint16_t pass, reset;
    if (!match_counts(s, &pass, &reset) || pass == 0) return;
    announce(set, bp_new_expr(text, pass, reset));
}

void bp_cmd_list(breakpoint_set* set, mon_scanner* s) {
    if (!mon_at_end(s)) {
        mon_error(s, "syntax error");
        return;
    }
    for (size_t i = 0; i < set->list.size(); i++) {
        breakpoint* bp = set->list[i].get();
        std::printf("%4u  ", unsigned(i));
        if (bp->print) bp->print(bp, stdout);
    }
    std::fflush(stdout);
}

void bp_cmd_clear(breakpoint_set* set, mon_scanner* s) {
    if (mon_at_end(s)) {
        bp_clear(set);
        return;
    }
    while (!mon_at_end(s)) {
        uint16_t index;
        if (!mon_match_uint16(s, &index)) {
            mon_error(s, "syntax error");
            return;
        }
        bp_del(set, index);
    }
}

// The command letters follow each other without blanks.
static bool next_is(mon_scanner* s, const char* text) {
    size_t n = std::strlen(text);
    if (std::strncmp(s->line + s->pos, text, n) != 0) return false;
    s->pos += unsigned(n);
    return true;
}

int bp_docmd(breakpoint_set* set, mon_scanner* s) {
    if (!mon_match(s, "b")) return 1;
    if (next_is(s, "l")) bp_cmd_list(set, s);
    else if (next_is(s, "sx")) bp_cmd_set_expr(set, s);
    else if (next_is(s, "s")) bp_cmd_set(set, s);
    else if (next_is(s, "c")) bp_cmd_clear(set, s);
    else mon_error(s, "b: unknown command");
    return 0;
}
