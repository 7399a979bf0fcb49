// Breakpoints: stop a run when execution reaches an address, a
// segment:offset or when an expression becomes true.
//
// The machine owns one breakpoint_set by value; each breakpoint is a heap
// record freed through its own `del`. The pass count says how many matches
// are still needed before it triggers; after triggering it is reloaded from
// `reset`, and a breakpoint whose pass count stays 0 removes itself. List
// lines, creation echoes and trigger reports go to standard output only;
// command errors go to the console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "monitor/scanner.h"

constexpr int BP_ADDR = 1;
constexpr int BP_SEGOFF = 2;
constexpr int BP_EXPR = 3;

struct breakpoint {
    int type = 0;
    void (*del)(breakpoint* bp) = nullptr;
    bool (*match)(breakpoint* bp, uint16_t seg, uint32_t offset) = nullptr;
    void (*print)(breakpoint* bp, FILE* stream) = nullptr;
    uint16_t pass = 0;
    uint16_t reset = 0;
    uint16_t seg = 0;
    uint32_t addr = 0;
    std::string expr;
    mon_program prog;  // expr, parsed once
};

struct bp_deleter {
    void operator()(breakpoint* bp) const;
};
using bp_ptr = std::unique_ptr<breakpoint, bp_deleter>;

// In creation order; removing one moves the later ones down.
struct breakpoint_set {
    std::vector<bp_ptr> list;
};

bp_ptr bp_new_addr(uint32_t addr, uint16_t pass, uint16_t reset);
bp_ptr bp_new_segoff(uint16_t seg, uint16_t offset, uint16_t pass, uint16_t reset);
bp_ptr bp_new_expr(const char* text, uint16_t pass, uint16_t reset);

size_t bp_count(const breakpoint_set* set);
void bp_add(breakpoint_set* set, bp_ptr bp);
void bp_del(breakpoint_set* set, size_t index);
void bp_clear(breakpoint_set* set);

// The check after each instruction, for segment 0 and `pc`: true when a
// breakpoint triggered (its list line is printed) or stop_request is set.
bool bp_check(breakpoint_set* set, uint32_t pc, int stop_request);

// The addresses at which a breakpoint can match, for a run that checks
// only there: sets bit pc & 7 of map[pc >> 3] for each, and returns true
// when some breakpoint (an expression) can match anywhere, so that every
// instruction must be checked. bp_check itself is unchanged by this.
constexpr size_t BP_MAP_BYTES = 0x10000 / 8;
bool bp_map(const breakpoint_set* set, uint8_t* map);

// Commands; the command word has already been consumed.
void bp_cmd_set(breakpoint_set* set, mon_scanner* s);       // bs
void bp_cmd_set_expr(breakpoint_set* set, mon_scanner* s);  // bsx
void bp_cmd_list(breakpoint_set* set, mon_scanner* s);      // bl
void bp_cmd_clear(breakpoint_set* set, mon_scanner* s);     // bc
// A line beginning with 'b' (after blanks): bl, bs, bsx, bc or the
// "b: unknown command" error; returns 0. Any other line: 1, unchanged.
int bp_docmd(breakpoint_set* set, mon_scanner* s);

extern const mon_cmd bp_cmds[];
extern const size_t bp_cmd_count;
