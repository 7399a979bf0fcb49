// The record's life cycle, the table build, the instruction cycle and
// interrupt acceptance.
#include "cpu/z80.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "cpu/z80_base.h"
#include "cpu/z80_ops.h"
#include "cpu/z80_overlay.h"
#include "cpu/z80_timing.h"

void op_undefined(z80_cpu* c) {
    if (c->hook_undef && c->hook_undef(c->hook_ext, c->inst[0]))
        return;
    c->PC = uint16_t(c->PC + 1);
    c->delay += 4;
}

std::unique_ptr<z80_cpu> z80_new() {
    std::unique_ptr<z80_cpu> cpu(new (std::nothrow) z80_cpu{});
    if (cpu)
        z80_set_model(cpu.get(), Z80_MODEL_8080);
    return cpu;
}

void z80_free(std::unique_ptr<z80_cpu>& cpu) { cpu.reset(); }

namespace {
// Whether an entry of the base table or the overlay names no handler.
template <class E> constexpr bool is_empty = std::is_null_pointer_v<decltype(E::get())>;
// op_table for each instruction set. The 8080's: the base table, with the
// undefined handler where it is empty. The Z80's: the base table with the
// Z80's counts, the overlay's entries over it, and the four prefixes.
template <int OP> struct i8080_entry {
    static constexpr z80_handler get() {
        using base = i8080_ops::base_of<false>::entry<OP>;
        if constexpr (is_empty<base>) return op_undefined;
        else return base::get();
    }
};
template <int OP> struct z80_entry {
    static constexpr z80_handler get() {
        using base = i8080_ops::base_of<true>::entry<OP>;
        using over = z80_overlay_ops::overlay_op<OP>;
        if constexpr (OP == 0xCB) return op_prefix_cb;
        else if constexpr (OP == 0xDD) return op_prefix_dd;
        else if constexpr (OP == 0xED) return op_prefix_ed;
        else if constexpr (OP == 0xFD) return op_prefix_fd;
        else if constexpr (!is_empty<over>) return over::get();
        else if constexpr (!is_empty<base>) return base::get();
        else return op_undefined;
    }
};
constexpr handler_table i8080_table = make_handler_table<i8080_entry>();
constexpr handler_table z80_table = make_handler_table<z80_entry>();
}  // namespace

void z80_set_model(z80_cpu* cpu, uint32_t model) {
    bool z80 = model & Z80_MODEL_Z80;
    cpu->model = z80 ? (cpu->model | Z80_MODEL_Z80) : (cpu->model & ~Z80_MODEL_Z80);
    const handler_table& table = z80 ? z80_table : i8080_table;
    std::copy(table.begin(), table.end(), cpu->op_table);
}

void z80_set_mem(z80_cpu* cpu, void* rd_ext, z80_mem_read_fn read8, void* wr_ext, z80_mem_write_fn write8) {
    cpu->mem_rd_ext = rd_ext;
    cpu->mem_read8 = read8;
    cpu->mem_wr_ext = wr_ext;
    cpu->mem_write8 = write8;
}

void z80_map_page(z80_cpu* cpu, unsigned page, uint8_t* rd, uint8_t* wr) {
    if (page >= Z80_PAGES)
        return;
    cpu->rd_page[page] = rd;
    cpu->wr_page[page] = wr;
}

void z80_set_ports(z80_cpu* cpu, void* rd_ext, z80_port_read_fn read8, void* wr_ext, z80_port_write_fn write8) {
    cpu->port_rd_ext = rd_ext;
    cpu->port_read8 = read8;
    cpu->port_wr_ext = wr_ext;
    cpu->port_write8 = write8;
}

void z80_set_hooks(z80_cpu* cpu, void* ext, z80_hook_fn undef, z80_hook_fn rst) {
    cpu->hook_ext = ext;
    cpu->hook_undef = undef;
    cpu->hook_rst = rst;
}

void z80_reset(z80_cpu* cpu) {
    cpu->delay = 7;
    for (int k = 0; k < 8; k++)
        cpu->reg[k] = cpu->reg_alt[k] = 0;
    cpu->PC = cpu->SP = cpu->IX = cpu->IY = 0;
    cpu->F = cpu->f_alt = 0x02;
    cpu->int_pending = 0;
    cpu->int_held = 0;
    cpu->int_pc = 0;
    cpu->I = cpu->R = 0;
    cpu->WZ = 0;
    cpu->flags_insn = cpu->insn_count - 2;
    cpu->iff1 = cpu->iff2 = 0;
    cpu->im = 0;
    cpu->halted = 0;
}

void z80_set_int(z80_cpu* cpu, int level) {
    cpu->int_line = level != 0;
    if (level && cpu->iff1) {
        cpu->int_pending = 1;
        cpu->int_held = 0;
    }
}

namespace {
// Accepts the latched request. The bus holds 0xFF (nothing drives it on a
// Spectrum): mode 0 runs it as RST 38 in 13 cycles, mode 1 calls 0x38 in
// 13, mode 2 calls through the vector at I*256+0xFF in 19.
[[gnu::noinline]] void accept_int(z80_cpu* c) {
    c->accepting = 1;
    c->accept_t = c->delay;
    c->insn_count++;
    r_increment(c);
    c->halted = 0;
    c->int_count++;
    c->int_pc = c->PC;
    c->int_pending = 0;
    c->int_held = 0;
    c->iff1 = c->iff2 = 0;
    uint16_t target = 0x0038;
    if (c->im == 2) {
        target = read16(c, uint16_t((c->I << 8) | 0xFF));
        c->delay += 19;
    } else {
        c->delay += 13;
    }
    push_lo_first(c, c->PC);
    c->PC = c->WZ = target;
    c->accepting = 0;
}

// Whether a pending request is taken at a boundary where the next
// instruction would start with clk_total `when`: a held one before its
// start waits, one that has run out is dropped.
inline bool int_stands(z80_cpu* c, uint32_t when) {
    if (!c->int_held) [[likely]]
        return true;
    if (int32_t(when - c->int_hold_start) < 0)
        return false;
    if (int32_t(when - c->int_hold_end) < 0)
        return true;
    c->int_pending = 0;
    c->int_held = 0;
    return false;
}
// A halted CPU whose next no-op fetch would end before a held request's
// start: the fetches up to the first boundary at or after it, at once.
inline void halt_until_int(z80_cpu* c) {
    const uint32_t rounds = (c->int_hold_start - c->clk_total + 3) / 4;
    c->R = uint8_t((c->R & 0x80) | ((c->R + rounds) & 0x7F));
    c->delay = rounds * 4;
}
}  // namespace

void z80_set_contention(z80_cpu* cpu, const uint8_t* table, uint32_t len, uint64_t pages) {
    cpu->contend = len ? table : nullptr;
    cpu->contend_len = len;
    cpu->contend_pages = pages;
    cpu->contend_first = len;
    cpu->contend_last = 0;
    for (uint32_t t = 0; table && t < len; t++)
        if (table[t]) {
            cpu->contend_first = std::min(cpu->contend_first, t);
            cpu->contend_last = t;
        }
    cpu->contend_free.reset(len ? new (std::nothrow) uint8_t[len] : nullptr);
    if (uint8_t* free = cpu->contend_free.get()) {
        uint32_t run = 0;
        for (uint32_t t = len; t-- > 0;) {
            run = table[t] ? 0 : std::min(run + 1, 255u);
            free[t] = uint8_t(run);
        }
    }
}

namespace {
inline uint32_t frame_t(const z80_cpu* c, uint32_t later) {
    uint32_t t = c->clk_total - c->contend_base + later;
    if (t >= c->contend_len) [[unlikely]] {
        const int64_t len = c->contend_len;
        int64_t v = int64_t(int32_t(t)) % len;
        t = uint32_t(v < 0 ? v + len : v);
    }
    return t;
}
// Whether an instruction starting at frame T-state t can meet contention.
inline bool near_contention(const z80_cpu* c, uint32_t t) {
    return t <= c->contend_last && t + 128 >= c->contend_first;
}
inline uint32_t walk(const z80_cpu* c, const m_pattern& p, bool longer, const m_regs& r, uint32_t t) {
    return near_contention(c, t) ? z80_pattern_delay(c, p, longer, r, t) : 0;
}
inline void regs_of(const z80_cpu* c, m_regs* r) {
    std::memcpy(r->reg, c->reg, sizeof r->reg);
    r->pc = c->PC;
    r->sp = c->SP;
    r->i = c->I;
    r->r = c->R;
}
// A halted CPU's no-op fetches of 4 cycles (each a refresh step) to beyond
// the end of n cycles: nothing can latch an interrupt in between.
inline void halt_past(z80_cpu* c, uint32_t n) {
    uint32_t rounds = n / 4 + 1;
    c->R = uint8_t((c->R & 0x80) | ((c->R + rounds) & 0x7F));
    c->delay = rounds * 4;
}
constexpr m_pattern halt_fetch = {1, 0, 4, 0, M_USES_PC, {M_NO_WRITE, M_NO_WRITE}, {{MA_PC0, 4}}};

// Which instructions a run watches: none, those that leave PC on an
// address marked in a bitmap, every one.
enum watch_mode { WATCH_NONE, WATCH_AT, WATCH_EVERY };
// Whether the run stops after the instruction just run: a watched one whose
// check (if any) ends the run.
template <watch_mode W> inline bool watch_stops(const z80_cpu* c, const uint8_t* at, const z80_watch* w) {
    if constexpr (W == WATCH_NONE) return false;
    if constexpr (W == WATCH_AT)
        if (!(at[c->PC >> 3] >> (c->PC & 7) & 1)) [[likely]] return false;
    return !w->check || w->check(w->ext);
}

// The handler of `op` from op_table; the unwatched runs may take the Z80's
// handlers inline (see call_handler), the watched ones keep the smaller code.
template <watch_mode W> [[gnu::always_inline]] inline void run_handler(z80_cpu* c, uint8_t op) {
    call_handler(c->op_table, op, c, W == WATCH_NONE ? &z80_table : nullptr);
}

// The instruction cycle with memory contention: each instruction (and
// interrupt acceptance, and each no-op fetch of a HALT) runs as usual, then
// the delays its bus cycles met are added to its count. A watched run
// (W and w) stops after an instruction or acceptance as z80_clock_watch
// says; returns the cycles run.
template <watch_mode W>
[[gnu::noinline]] uint32_t clock_run_contended(z80_cpu* c, uint32_t n, const z80_watch* w, bool* stopped) {
    const uint32_t n0 = n;
    const uint8_t* const at = W == WATCH_AT ? w->at : nullptr;
    m_regs r{};
    do {
        n -= c->delay;
        c->clk_total += c->delay;
        c->delay = 0;
        if (c->halted) [[unlikely]] {
            const uint32_t t = frame_t(c, 0);
            regs_of(c, &r);
            if (c->int_pending && c->iff1) {
                if (int_stands(c, c->clk_total)) {
                    accept_int(c);
                    c->delay += walk(c, z80_int_pattern(c->im), false, r, t);
                    if (watch_stops<W>(c, at, w)) {
                        *stopped = true;
                        return n0 - n;
                    }
                    continue;
                }
                if (c->int_pending && !((c->contend_pages >> (c->PC >> Z80_PAGE_SHIFT)) & 1)) {
                    halt_until_int(c);
                    continue;
                }
            }
            if (!((c->contend_pages >> (c->PC >> Z80_PAGE_SHIFT)) & 1)) {
                halt_past(c, n);
                continue;
            }
            r_increment(c);
            c->delay = 4 + walk(c, halt_fetch, false, r, t);
            continue;
        }
        const uint32_t t = frame_t(c, 0);
        // An instruction meets contention only if a delay lies within its
        // longest pattern; before the first and after the last delay of
        // the frame the runs of zeros say so as well.
        bool near = c->contend_free ? c->contend_free[t] < M_PATTERN_MAX_T : near_contention(c, t);
        uint8_t op = z80_read8(c, c->PC);
        // An unprefixed opcode's pattern is known before it runs: the
        // quick tests of the walk can pass it over at once.
        if (near && op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD)
            near = z80_pattern_may_delay(c, z80_patterns_main[op], c->PC, c->SP, c->I, t);
        if (near) regs_of(c, &r);
        c->inst[0] = op;
        r_increment(c);
        uint8_t enabled = c->iff1;
        run_handler<W>(c, op);
        c->insn_count++;
        if (near) {
            const m_pattern& p = z80_pattern(c);
            c->delay += z80_pattern_delay(c, p, c->delay > p.base_t, r, t);
        }
        if (c->int_pending && enabled && c->iff1 && op != 0xFB &&
            int_stands(c, c->clk_total + c->delay)) [[unlikely]] {
            const uint32_t later = c->delay;
            regs_of(c, &r);
            accept_int(c);
            c->delay += walk(c, z80_int_pattern(c->im), false, r, frame_t(c, later));
        }
        if (watch_stops<W>(c, at, w)) [[unlikely]] {
            *stopped = true;
            return n0 - n;
        }
    } while (c->delay <= n);
    c->delay -= n;
    c->clk_total += n;
    return n0;
}

// The instruction cycle without contention; W and w as above.
template <watch_mode W> uint32_t clock_run_plain(z80_cpu* c, uint32_t n, const z80_watch* w, bool* stopped) {
    const uint32_t n0 = n;
    const uint8_t* const at = W == WATCH_AT ? w->at : nullptr;
    do {
        n -= c->delay;
        c->clk_total += c->delay;
        c->delay = 0;
        if (c->halted) [[unlikely]] {
            if (c->int_pending && c->iff1) {
                if (int_stands(c, c->clk_total)) {
                    accept_int(c);
                    if (watch_stops<W>(c, at, w)) {
                        *stopped = true;
                        return n0 - n;
                    }
                    continue;
                }
                if (c->int_pending) {
                    halt_until_int(c);
                    continue;
                }
            }
            halt_past(c, n);
            continue;
        }
        uint8_t op = z80_read8(c, c->PC);
        c->inst[0] = op;
        r_increment(c);
        uint8_t enabled = c->iff1;
        run_handler<W>(c, op);
        c->insn_count++;
        // EI (0xFB) holds acceptance off for one more instruction.
        if (c->int_pending && enabled && c->iff1) [[unlikely]]
            if (op != 0xFB && int_stands(c, c->clk_total + c->delay))
                accept_int(c);
        if (watch_stops<W>(c, at, w)) [[unlikely]] {
            *stopped = true;
            return n0 - n;
        }
    } while (c->delay <= n);
    c->delay -= n;
    c->clk_total += n;
    return n0;
}
}  // namespace

void z80_hold_int(z80_cpu* c, uint32_t from, uint32_t until) {
    c->int_pending = 1;
    c->int_held = 1;
    c->int_hold_start = from;
    c->int_hold_end = until;
    // An instruction under way (not a HALT's fetch; an acceptance leaves
    // interrupts disabled) has run already; one that ends in the stretch with
    // interrupts enabled before and after it takes the request at its end,
    // as the instruction cycle would have at that boundary. EI, and RETN and
    // RETI (which may have enabled them), leave it to the next boundary.
    if (!c->delay || c->halted || !c->iff1 || c->inst[0] == 0xFB)
        return;
    if (c->inst[0] == 0xED && (c->inst[1] & 0xC7) == 0x45)
        return;
    if (!int_stands(c, c->clk_total + c->delay))
        return;
    if (!c->contend) {
        accept_int(c);
        return;
    }
    m_regs r{};
    regs_of(c, &r);
    const uint32_t later = c->delay;
    accept_int(c);
    c->delay += walk(c, z80_int_pattern(c->im), false, r, frame_t(c, later));
}

void z80_clock_run(z80_cpu* c, uint32_t n) {
    bool unused = false;
    if (c->contend) [[unlikely]] {
        clock_run_contended<WATCH_NONE>(c, n, nullptr, &unused);
        return;
    }
    clock_run_plain<WATCH_NONE>(c, n, nullptr, &unused);
}

uint32_t z80_clock_watch(z80_cpu* c, uint32_t n, const z80_watch* w, bool* stopped) {
    *stopped = false;
    if (c->delay > n) {
        c->delay -= n;
        c->clk_total += n;
        return n;
    }
    if (!w->at)
        return c->contend ? clock_run_contended<WATCH_EVERY>(c, n, w, stopped)
                          : clock_run_plain<WATCH_EVERY>(c, n, w, stopped);
    return c->contend ? clock_run_contended<WATCH_AT>(c, n, w, stopped) : clock_run_plain<WATCH_AT>(c, n, w, stopped);
}
