#include "emulator/commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bus.h"
#include "common/log.h"
#include "cpu/z80.h"
#include "cpu/z80_disasm.h"
#include "cpu/z80_regs.h"
#include "monitor/breakpoint.h"
#include "snapshot/snapshot.h"
#include "spectrum/duration.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "spectrum/watch.h"

const mon_cmd zx_cmds[] = {
    {"c", "[cnt|Nf|Ns]", "clock cnt cycles, N frames or N seconds (decimal N)"},
    {"d", "[addr [cnt]]", "addr as bank:addr (5:C000): in a RAM bank; e, f, y too"},
    {"gb", "[addr...]", "run with breakpoints"},
    {"finish", "", "run until the current call returns"},
    {"g", "", "run"},
    {"hm", "", "print help on messages"},
    {"i", "port", "input a byte from a port"},
    {"n", "[cnt]", "execute to the next instruction, cnt times traced [1]"},
    {"o", "port val", "output a byte to a port"},
    {"p", "[cnt]", "execute cnt instructions, skip calls [1]"},
    {"r", "reg [val]", "set a register"},
    {"s", "[cpu|mem|sys|video]", "print status [cpu]"},
    {"t", "[cnt]", "execute cnt instructions [1]"},
    {"u", "[addr [cnt]]", "disassemble"},
    {"xl", "fname", "load a snapshot"},
    {"xs", "fname", "save a snapshot"},
};
const size_t zx_cmd_count = sizeof zx_cmds / sizeof zx_cmds[0];

namespace {

// The messages the dispatcher knows, by the names that reach them.
const char message_help[] =
    "emu.exit\nemu.reset\nemu.stop\nemu.ay.record        [<filename>]\nemu.cpu.speed        <n>\nemu.cpu.speed.step   <n>\n"
    "emu.keypad           <0-3>\nemu.model            <16K|48K|128K|+2>\nemu.snapshot.restore <filename>\nemu.snapshot.save    <filename>\n\n"
    "emu.cas.block        <n>\nemu.cas.blocks\nemu.cas.commit\nemu.cas.create       <filename>\n"
    "emu.cas.load         [<pos>]\nemu.cas.open         <filename>\nemu.cas.play\n"
    "emu.cas.read         <filename>\nemu.cas.record\nemu.cas.space        [<seconds>]\n"
    "emu.cas.state\nemu.cas.stop\nemu.cas.truncate     <pos>\nemu.cas.write        <filename>\n\n"
    "term.escape          <keyname>\nterm.fullscreen      \"0\" | \"1\"\nterm.fullscreen.toggle\n"
    "term.grab\nterm.release\nterm.screenshot      [<filename>]\nterm.title           <title>\n";

constexpr int BANNER_WIDTH = 78;

void syntax_error(mon_scanner* s) { mon_error(s, "syntax error"); }

// Leftover text after a command: a syntax error (true) or nothing left.
bool leftover(mon_scanner* s) {
    if (mon_at_end(s)) return false;
    syntax_error(s);
    return true;
}

void banner(const char* name) {
    char line[BANNER_WIDTH + 2];
    int n = std::snprintf(line, sizeof line, "-%s", name);
    for (; n < BANNER_WIDTH; n++) line[n] = '-';
    line[BANNER_WIDTH] = '\n';
    line[BANNER_WIDTH + 1] = 0;
    console_puts(line);
}

// The count of the stepping commands: 1 without one (and no tracing).
bool step_count(mon_scanner* s, uint32_t* cnt, bool* trace) {
    *cnt = 1;
    *trace = mon_match_list(s, cnt);
    return !leftover(s);
}

void step_end(zx_machine* m, bool trace) {
    if (trace) z80_print_trace(m->cpu.get());
    z80_print_state(m->cpu.get());
}

// A watchpoint hit: conditions and ignore counts decide which fire; the
// commands of those run. True when the run stops: one fired whose
// commands do not end with "continue" (watch_stopped is set then).
bool watch_stopped = false;

bool watch_fired(zx_debug* d) {
    std::vector<std::string> lists;
    if (!zx_watch_fire(d, &lists)) return false;
    bool stop = false;
    for (const std::string& commands : lists) {
        bool resume = false;
        size_t start = 0;
        while (start <= commands.size()) {
            size_t end = commands.find(';', start);
            if (end == std::string::npos) end = commands.size();
            std::string cmd = commands.substr(start, end - start);
            start = end + 1;
            const size_t b = cmd.find_first_not_of(" \t"), e = cmd.find_last_not_of(" \t");
            if (b == std::string::npos) continue;
            cmd = cmd.substr(b, e - b + 1);
            resume = cmd == "continue";
            if (!resume && mon_current) mon_exec(mon_current, cmd.c_str());
        }
        if (!resume) stop = true;
    }
    watch_stopped = watch_stopped || stop;
    return stop;
}

bool watch_check(void* ext) { return zx_watch_pending(static_cast<zx_machine*>(ext)); }

// Runs whole instructions through the run loop, checking breakpoints only
// where one can match (every instruction when an expression breakpoint
// exists) and watchpoints after every instruction while any exist, until a
// breakpoint, a watchpoint or a stop request ends the run or, with `target`
// 0..0xFFFF, PC reaches it, or with `sp_above` 0..0xFFFF, SP rises above
// it (a return). True when the target was reached.
struct bp_run {
    zx_debug* d;
    zx_machine* m;
    uint32_t target;
    uint32_t sp_above = 0x10000;
    const uint8_t* map = nullptr;  // where breakpoints can match; null: anywhere
    bool watching = false;
    bool ended = false;      // a breakpoint triggered
    bool reached = false;    // PC reached the target
    bool watch_hit = false;  // a watchpoint is to be looked at
};

bool bp_run_check(void* ext) {
    auto* r = static_cast<bp_run*>(ext);
    zx_machine* m = r->m;
    if (r->watching && zx_watch_pending(m)) {
        r->watch_hit = true;
        return true;
    }
    const uint16_t pc = m->cpu->PC;
    if ((!r->map || (r->map[pc >> 3] >> (pc & 7) & 1)) && bp_check(r->d)) {
        r->ended = true;
        return true;
    }
    r->reached = pc == r->target || m->cpu->SP > r->sp_above;
    return r->reached;
}

bool run_with_breakpoints(zx_debug* d, uint32_t target, uint32_t sp_above = 0x10000) {
    zx_machine* m = d->machine;
    static uint8_t map[BP_MAP_BYTES];
    bp_run r{d, m, target, sp_above};
    const bool anywhere = bp_map(&d->breakpoints, map);
    if (target < 0x10000) map[target >> 3] = uint8_t(map[target >> 3] | 1u << (target & 7));
    r.map = anywhere ? nullptr : map;
    r.watching = !m->watch.list.empty();
    // Watchpoints and returns are looked for after every instruction.
    const bool every = r.watching || sp_above < 0x10000;
    run_watch w;
    w.every = anywhere || every;
    w.at = every ? nullptr : map;
    // Breakpoints see the CPU, the breakpoints and memory only; frame
    // counts need the machine up to date.
    w.cpu_only = !(r.watching && zx_watch_needs_machine(m));
    w.check = bp_run_check;
    w.ext = &r;
    // A step that runs this for part of its way has armed the watch itself.
    const bool outer = m->watch.armed;
    if (!outer) zx_watch_begin(m);
    for (;;) {
        machine_advance_watch(m, ~0ull, &w);
        if (!r.watch_hit) break;
        r.watch_hit = false;
        if (watch_fired(d)) {
            r.ended = true;
            break;
        }
    }
    if (!outer) zx_watch_end(m);
    if (r.reached) return true;
    // Ended by a stop request: the check sees it as after any instruction.
    if (!r.ended) bp_check(d);
    return false;
}

// Runs instructions with a breakpoint check after each until PC reaches
// `target`. False when a breakpoint or stop request ended the run first.
bool run_to(zx_debug* d, uint16_t target) {
    zx_machine* m = d->machine;
    if (m->cpu->PC == target) return true;
    return run_with_breakpoints(d, target);
}

void cmd_clock(zx_machine* m, mon_scanner* s) {
    uint64_t cnt = 1;
    uint32_t v;
    mon_skip_space(s);
    size_t len = 0;
    if (zx_parse_duration(mon_rest(s), &len, m, &cnt)) s->pos += unsigned(len);
    else if (mon_match_list(s, &v)) cnt = v;
    if (leftover(s)) return;
    // The run loop's stretches are exact; a stop request (a signal) ends
    // them early, and one already pending is kept for later.
    const uint32_t pending = m->stop_request.exchange(0);
    machine_advance(m, cnt);
    if (pending && m->stop_request == 0) m->stop_request = pending;
    z80_print_state(m->cpu.get());
}

void cmd_go(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    if (leftover(s)) return;
    if (m->watch.list.empty()) {
        machine_run(m);
        return;
    }
    run_setup(m);
    watch_stopped = false;
    run_watch w;
    w.every = true;
    w.cpu_only = !zx_watch_needs_machine(m);
    w.check = watch_check;
    w.ext = m;
    zx_watch_begin(m);
    while (m->stop_request == 0) {
        machine_advance_watch(m, ~0ull, &w);
        if (m->watch.hit.pending && watch_fired(d)) break;
    }
    zx_watch_end(m);
    if (watch_stopped) z80_print_state(m->cpu.get());
}

// finish: runs until the current call returns (SP rises above where it
// stands), breakpoints and watchpoints checked.
void cmd_finish(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    if (leftover(s)) return;
    run_setup(m);
    if (!run_with_breakpoints(d, 0x10000, m->cpu->SP)) console_print("F %04X\n", unsigned(m->cpu->PC));
    step_end(m, false);
}

void cmd_go_break(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    std::vector<uint32_t> addrs;
    uint32_t v;
    while (mon_match_list(s, &v)) addrs.push_back(v & 0xFFFF);
    if (leftover(s)) return;
    for (uint32_t a : addrs) bp_add(&d->breakpoints, bp_new_addr(a, 0, 0));
    run_setup(m);
    watch_stopped = false;
    run_with_breakpoints(d, 0x10000);
    if (watch_stopped) z80_print_state(m->cpu.get());
}

void cmd_input(zx_machine* m, mon_scanner* s) {
    uint16_t port;
    while (mon_match_uint16(s, &port)) {
        uint8_t v = z80_in8(m->cpu.get(), port);
        console_print("%04X: %02X\n", unsigned(port), unsigned(v));
    }
    leftover(s);
}

void cmd_output(zx_machine* m, mon_scanner* s) {
    uint16_t port, value;
    if (!mon_match_uint16(s, &port)) {
        mon_error(s, "need a port address");
        return;
    }
    if (!mon_match_uint16(s, &value)) {
        mon_error(s, "need a value");
        return;
    }
    if (leftover(s)) return;
    z80_out8(m->cpu.get(), port, uint8_t(value));
}

// n and po: step to the instruction after the current one.
void cmd_next(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    uint32_t cnt;
    bool trace;
    if (!step_count(s, &cnt, &trace)) return;
    z80_cpu* cpu = m->cpu.get();
    run_setup(m);
    for (uint32_t i = 0; i < cnt; i++) {
        dis_record rec;
        z80_disasm(cpu, &rec, cpu->PC);
        uint16_t target = uint16_t(cpu->PC + rec.len);
        if (trace) z80_print_trace(cpu);
        if (target == cpu->PC) continue;
        if (!run_to(d, target)) {
            console_print("T %04X\n", unsigned(target));
            break;
        }
    }
    step_end(m, trace);
}

// One step of p from S = PC; false when a breakpoint ended it.
bool step_over(zx_debug* d) {
    zx_machine* m = d->machine;
    z80_cpu* cpu = m->cpu.get();
    for (;;) {
        uint16_t start = cpu->PC;
        uint8_t op = z80_read8(cpu, start);
        int skip = 0;
        if (op == 0xCD || (op & 0xC7) == 0xC4) skip = 3;  // CALL nn, CALL cc,nn
        else if ((op & 0xC7) == 0xC7) skip = 1;           // RST
        else if (op == 0x10 && (cpu->model & Z80_MODEL_Z80)) skip = 2;  // DJNZ; 8080: a NOP
        if (skip) {
            if (run_to(d, uint16_t(start + skip))) return true;
            console_print("T %04X\n", unsigned(start));
            return false;
        }
        uint32_t ints = cpu->int_count;
        run_instruction(m);
        if (bp_check(d) || (zx_watch_pending(m) && watch_fired(d))) {
            console_print("F %04X\n", unsigned(start));
            return false;
        }
        if (cpu->int_count == ints) return true;
        // An interrupt came in: run its handler back to where it was taken.
        if (!run_to(d, cpu->int_pc)) {
            console_print("F %04X\n", unsigned(start));
            return false;
        }
        if (cpu->PC != start) return true;
    }
}

void cmd_proceed(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    uint32_t cnt;
    bool trace;
    if (!step_count(s, &cnt, &trace)) return;
    run_setup(m);
    zx_watch_begin(m);
    for (uint32_t i = 0; i < cnt; i++) {
        if (trace) z80_print_trace(m->cpu.get());
        if (!step_over(d)) break;
    }
    zx_watch_end(m);
    step_end(m, trace);
}

void cmd_trace(zx_debug* d, mon_scanner* s) {
    zx_machine* m = d->machine;
    uint32_t cnt;
    bool trace;
    if (!step_count(s, &cnt, &trace)) return;
    run_setup(m);
    zx_watch_begin(m);
    for (uint32_t i = 0; i < cnt; i++) {
        if (trace) z80_print_trace(m->cpu.get());
        run_instruction(m);
        if (m->stop_request) break;
        if (zx_watch_pending(m) && watch_fired(d)) break;
    }
    zx_watch_end(m);
    step_end(m, trace);
}

// The byte of a bank:address, or null.
uint8_t* bank_byte(zx_machine* m, uint32_t addr) {
    const unsigned bank = mon_addr_bank(addr);
    const uint32_t ofs = addr & (PG_BANK - 1);
    if (machine_paged(m)) return bank < PG_BANKS ? pg_bank_ptr(&m->paging, bank) + ofs : nullptr;
    const uint32_t base = bank == 5 ? 0x4000 : bank == 2 ? 0x8000 : bank == 0 ? 0xC000 : 0;
    return base && m->bus ? bus_get_ptr(m->bus.get(), base + ofs, 1) : nullptr;
}

void status_mem(zx_machine* m) {
    banner("MEMORY");
    if (!m->bus) return;
    unsigned i = 0;
    for (const bus_entry& e : m->bus->entries) {
        const bus_block* b = e.block;
        std::printf("BLK %04X: A1=%08lX A2=%08lX S=%08lX RO=%d\n", i++, (unsigned long)b->base,
                    (unsigned long)b->end, (unsigned long)b->size, b->readonly ? 1 : 0);
    }
    std::fflush(stdout);
}

void status_sys(zx_machine* m) {
    banner("SPECTRUM");
    console_print("IM=%u\n", unsigned(m->cpu->im));
    console_print("FE = %02X\n", unsigned(m->ula_last));
    const zx_keys* k = &m->kbd;
    console_print("KEY=[%02X %02X %02X %02X %02X %02X %02X %02X]\n", kbd_row(k, 0), kbd_row(k, 1), kbd_row(k, 2),
                  kbd_row(k, 3), kbd_row(k, 4), kbd_row(k, 5), kbd_row(k, 6), kbd_row(k, 7));
    if (machine_paged(m)) {
        const zx_paging* p = &m->paging;
        console_print("7FFD = %02X%s\n", unsigned(p->last), p->locked ? " (locked)" : "");
        console_print("MAP=[0000:ROM %u  4000:5  8000:2  C000:%u]  SCREEN=%u\n", pg_rom_page(p), pg_top_bank(p),
                      pg_screen_bank(p));
    }
    if (m->ay_on) {
        const ay_psg* ay = &m->ay.psg;
        console_print("AY REG=%02X [", unsigned(ay->latch));
        for (unsigned r = 0; r < 16; r++) console_print(r ? " %02X" : "%02X", unsigned(ay->regs[r]));
        console_print("]%s\n", ay_rec_active(&m->ay_rec) ? " recording" : "");
    }
}

void status_video(zx_machine* m) {
    const zx_video& v = m->video;
    banner("VIDEO");
    console_print("FRAME=%lu+%lu  ROW=%u+%u  COL=%u  DE=%d\n", (unsigned long)v.frame_count,
                  (unsigned long)v.frame_clock, v.line, v.line_clock, 2 * v.line_clock,
                  int(v.in_screen));
}

void cmd_status(zx_machine* m, mon_scanner* s) {
    if (mon_at_end(s)) {
        z80_print_state(m->cpu.get());
        return;
    }
    while (!mon_at_end(s)) {
        if (mon_match(s, "cpu")) {
            // The status print opens with the CPU's own banner line.
            z80_print_state(m->cpu.get());
        } else if (mon_match(s, "mem")) {
            status_mem(m);
        } else if (mon_match(s, "sys")) {
            status_sys(m);
        } else if (mon_match(s, "video")) {
            status_video(m);
        } else {
            std::printf("unknown component (%s)\n", mon_rest(s));
            std::fflush(stdout);
            return;
        }
    }
}

void cmd_snapshot(zx_machine* m, mon_scanner* s, bool save) {
    char name[MON_LINE_MAX];
    if (!mon_match_string(s, name)) return;
    if (leftover(s)) return;
    int r = save ? snap_save(m, name) : snap_load(m, name);
    if (r) console_print("load error (%s)\n", name);
}

struct unassemble_state {
    uint16_t next = 0;
    bool first = true;
};
unassemble_state unasm;

// Expressions read one at a time, continuing after every ','; true with
// the last value when the chain ends on a value. False when one is missing
// at the start or after a comma, with `pos` where it should have been.
bool match_expr_chain(mon_scanner* s, uint32_t* out) {
    uint32_t v;
    if (!mon_match_expr(s, &v)) return false;
    while (mon_match(s, ","))
        if (!mon_match_expr(s, &v)) return false;
    *out = v;
    return true;
}

void list_one(const z80_cpu* cpu, uint16_t addr, uint32_t* len) {
    dis_record rec;
    char line[DIS_LINE_SIZE];
    z80_disasm(cpu, &rec, addr);
    dis_format(line, &rec, true);
    if (const char* label = dis_name_at(addr)) console_print("%s:\n", label);
    console_print("%s\n", line);
    *len = rec.len ? rec.len : 1;
}

} // namespace

uint8_t mon_mem_get8(void* ext, uint32_t addr) {
    auto* m = static_cast<zx_machine*>(ext);
    if (mon_is_bank_addr(addr)) {
        const uint8_t* p = bank_byte(m, addr);
        return p ? *p : 0xFF;
    }
    return m->bus ? bus_read8(m->bus.get(), addr) : 0xFF;
}

void mon_mem_set8(void* ext, uint32_t addr, uint8_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    if (mon_is_bank_addr(addr)) {
        if (uint8_t* p = bank_byte(m, addr)) *p = value;
    } else if (m->bus) {
        bus_write8(m->bus.get(), addr, value);
    }
}

void mon_mem_set8rw(void* ext, uint32_t addr, uint8_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    if (mon_is_bank_addr(addr)) mon_mem_set8(ext, addr, value);
    else if (m->bus) bus_set8(m->bus.get(), addr, value);
}

namespace {

bool stop_at_once(void*) { return true; }

} // namespace

void run_instruction(zx_machine* m) {
    run_watch w;
    w.every = true;
    w.check = stop_at_once;
    machine_advance_watch(m, ~0ull, &w);
}

bool bp_check(zx_debug* d) {
    const zx_machine* m = d->machine;
    return bp_check(&d->breakpoints, m->cpu->PC, int(m->stop_request.load()));
}

int get_reg(void* ext, const char* name, uint32_t* value) {
    auto* m = static_cast<zx_machine*>(ext);
    if (!m || !m->cpu) return 1;
    return z80_get_reg(m->cpu.get(), name, value) ? 1 : 0;
}

int find_reg(void* ext, const char* name) {
    auto* m = static_cast<zx_machine*>(ext);
    if (!m || !m->cpu) return -1;
    return z80_reg_find(name);
}

uint32_t read_reg(void* ext, int handle) {
    return z80_reg_value(static_cast<zx_machine*>(ext)->cpu.get(), handle);
}

int set_reg(void* ext, const char* name, uint32_t value) {
    auto* m = static_cast<zx_machine*>(ext);
    if (!m || !m->cpu) return 1;
    return z80_set_reg(m->cpu.get(), name, value) ? 1 : 0;
}

void cmd_register(mon_scanner* s, zx_machine* m) {
    z80_cpu* cpu = m->cpu.get();
    if (mon_at_end(s)) {
        z80_print_state(cpu);
        return;
    }
    char name[MON_LINE_MAX];
    if (!mon_match_ident(s, name)) {
        mon_error(s, "missing register");
        return;
    }
    uint32_t value;
    if (z80_get_reg(cpu, name, &value)) {
        mon_error(s, "bad register");
        return;
    }
    if (mon_at_end(s)) {
        console_print("%02lX\n", (unsigned long)value);
        return;
    }
    if (!match_expr_chain(s, &value)) {
        mon_error(s, "missing value");
        return;
    }
    if (leftover(s)) return;
    z80_set_reg(cpu, name, value);
    z80_print_state(cpu);
}

void cmd_unassemble(mon_scanner* s, zx_machine* m) {
    const z80_cpu* cpu = m->cpu.get();
    if (unasm.first) {
        unasm.next = cpu->PC;
        unasm.first = false;
    }
    uint16_t addr = unasm.next, cnt = 16;
    bool back = false;
    mon_skip_space(s);
    if (s->line[s->pos] == 't') {
        s->pos++;
        back = true;
    }
    uint32_t v;
    if (match_expr_chain(s, &v)) {
        addr = uint16_t(v);
        mon_match_uint16(s, &cnt);
    }
    if (leftover(s)) return;
    uint32_t len;
    if (!back) {
        for (uint32_t i = 0; i < cnt; i++) {
            list_one(cpu, addr, &len);
            addr = uint16_t(addr + len);
        }
        unasm.next = addr;
        return;
    }
    // Backward: from 2 x cnt bytes before, up to the instruction at or
    // spanning the address. 32-bit so the walk cannot wrap around.
    uint32_t start = addr >= 2u * cnt ? addr - 2u * cnt : 0;
    while (start <= addr) {
        list_one(cpu, uint16_t(start), &len);
        start += len;
    }
    unasm.next = addr;
}

int zx_docmd(void* ext, mon_scanner* s) {
    auto* d = static_cast<zx_debug*>(ext);
    zx_machine* m = d->machine;
    if (m->term && m->term->check) m->term->check(m->term->ext);
    mon_skip_space(s);
    const char c = s->line[s->pos];
    if (c == 'b') return bp_docmd(&d->breakpoints, s);
    if (!m->cpu) return 1;
    if (c == 0) return 1;
    if (c == 'h' && s->line[s->pos + 1] == 'm') {
        s->pos += 2;
        console_puts(message_help);
        return 0;
    }
    if (c == 'w') return zx_watch_docmd(d, s);
    if (c == 'f' && mon_match(s, "finish")) {
        cmd_finish(d, s);
        return 0;
    }
    const char* known = "cginoprstux";
    if (!std::strchr(known, c)) return 1;
    s->pos++;
    switch (c) {
    case 'c': cmd_clock(m, s); break;
    case 'g':
        if (s->line[s->pos] == 'b') {
            s->pos++;
            cmd_go_break(d, s);
        } else {
            cmd_go(d, s);
        }
        break;
    case 'i': cmd_input(m, s); break;
    case 'n': cmd_next(d, s); break;
    case 'o': cmd_output(m, s); break;
    case 'p':
        if (s->line[s->pos] == 'o') {
            s->pos++;
            cmd_next(d, s);
        } else {
            cmd_proceed(d, s);
        }
        break;
    case 'r': cmd_register(s, m); break;
    case 's': cmd_status(m, s); break;
    case 't': cmd_trace(d, s); break;
    case 'u': cmd_unassemble(s, m); break;
    case 'x':
        if (s->line[s->pos] == 'l' || s->line[s->pos] == 's') {
            bool save = s->line[s->pos] == 's';
            s->pos++;
            cmd_snapshot(m, s, save);
        } else {
            mon_error(s, "\n");
        }
        break;
    }
    return 0;
}
