// The Z80/8080 processor: one z80_cpu record holds the registers, the page
// tables and callbacks through which it reaches memory and ports, the hooks
// and the table of opcode handlers.
//
// The owner creates it with z80_new, selects the instruction set with
// z80_set_model, installs the memory callbacks (required), pages, ports and
// hooks, resets it and then calls z80_clock once per machine cycle. Each
// handler performs a whole instruction at once and adds its cycle count to
// `delay`; z80_clock starts the next instruction only when that countdown has
// run out, and accepts a latched interrupt between instructions.
//
// The record owns nothing but itself; z80_free releases it.
#pragma once
#include <cstdint>
#include <memory>

struct z80_cpu;

// One opcode handler: performs the instruction whose first byte is inst[0]
// with PC still on that byte.
using z80_handler = void (*)(z80_cpu* cpu);

// Memory callbacks take the address as 32 bits so that the bus's own byte
// access can be installed directly; the CPU only passes 0x0000-0xFFFF.
using z80_mem_read_fn = uint8_t (*)(void* ext, uint32_t addr);
using z80_mem_write_fn = void (*)(void* ext, uint32_t addr, uint8_t value);
using z80_port_read_fn = uint8_t (*)(void* ext, uint16_t port);
using z80_port_write_fn = void (*)(void* ext, uint16_t port, uint8_t value);
// Hooks return non-zero when they have dealt with the instruction.
using z80_hook_fn = int (*)(void* ext, uint8_t opcode);

// Bit 0 of `model`.
constexpr uint32_t Z80_MODEL_8080 = 0;
constexpr uint32_t Z80_MODEL_Z80 = 1;

constexpr int Z80_PAGES = 64;        // 64 pages of 1 KiB
constexpr int Z80_PAGE_SHIFT = 10;
constexpr uint16_t Z80_PAGE_MASK = 0x3FF;

// Register codes, the index into `reg` and `reg_alt`.
enum : int { REG_B = 0, REG_C = 1, REG_D = 2, REG_E = 3, REG_H = 4, REG_L = 5, REG_A = 7 };

struct z80_cpu {
    uint32_t model = 0;
    uint16_t PC = 0;
    uint16_t SP = 0;
    uint16_t IX = 0;
    uint16_t IY = 0;
    // The internal address latch (MEMPTR): set by jumps, calls, indexed and
    // absolute accesses and port cycles; bits 5 and 3 of BIT n,(HL) show
    // its high byte.
    uint16_t WZ = 0;
    uint8_t F = 0;

    uint8_t f_alt = 0;
    uint8_t reg[8] = {};
    uint8_t reg_alt[8] = {};
    uint8_t I = 0;
    uint8_t R = 0;
    uint8_t iff1 = 0;
    uint8_t iff2 = 0;
    uint8_t im = 0;
    uint8_t halted = 0;
    uint8_t int_line = 0;
    uint8_t nmi_line = 0;  // nothing drives it; shown by the status print
    uint8_t int_pending = 0;
    // Set while a request from z80_hold_int stands: it is taken at an
    // instruction boundary from clk_total int_hold_start to before
    // int_hold_end, and dropped after.
    uint8_t int_held = 0;
    uint32_t int_hold_start = 0;
    uint32_t int_hold_end = 0;
    uint32_t int_count = 0;
    uint16_t int_pc = 0;
    void* mem_rd_ext = nullptr;
    void* mem_wr_ext = nullptr;
    z80_mem_read_fn mem_read8 = nullptr;
    z80_mem_write_fn mem_write8 = nullptr;
    uint8_t* rd_page[Z80_PAGES] = {};
    uint8_t* wr_page[Z80_PAGES] = {};
    void* port_rd_ext = nullptr;
    void* port_wr_ext = nullptr;
    z80_port_read_fn port_read8 = nullptr;
    z80_port_write_fn port_write8 = nullptr;
    void* hook_ext = nullptr;
    z80_hook_fn hook_undef = nullptr;
    z80_hook_fn hook_rst = nullptr;
    uint8_t inst[4] = {};
    z80_handler op_table[256] = {};
    uint32_t delay = 0;
    uint32_t clk_total = 0;
    uint32_t insn_count = 0;
    // Memory contention, off while `contend` is null. contend[t] is the
    // delay an access to a contended page meets at frame T-state t (0 to
    // contend_len - 1); bit k of contend_pages marks page k (1 KiB) as
    // contended. An instruction that starts while clk_total is c starts at
    // frame T-state (c - contend_base) mod contend_len. I/O cycles are
    // contended by their port: the high byte's page in the mask, and bit 0.
    const uint8_t* contend = nullptr;
    uint32_t contend_len = 0;
    uint32_t contend_first = 0, contend_last = 0;  // the nonzero stretch of the table
    // contend_free[t]: how many T-states from t on (up to 255, not past
    // contend_len) the table holds zero; an instruction that fits in them
    // meets no contention. Null when it could not be allocated.
    std::unique_ptr<uint8_t[]> contend_free;
    uint32_t contend_base = 0;
    uint64_t contend_pages = 0;
    // T-states from the start of the running instruction to the start of
    // its I/O cycle, contention included; set before each port callback.
    uint32_t io_t = 0;
    // Set while an interrupt is being accepted (its pushes), which starts
    // accept_t T-states after clk_total.
    uint8_t accepting = 0;
    uint32_t accept_t = 0;
    // insn_count of the last instruction that changed the flags: SCF and
    // CCF take bits 5 and 3 from A and, unless the instruction just before
    // changed the flags, from F.
    uint32_t flags_insn = 0;
};

// A new record with the 8080 table and no callbacks, or null when out of
// memory. Registers are undefined until z80_reset.
std::unique_ptr<z80_cpu> z80_new();
void z80_free(std::unique_ptr<z80_cpu>& cpu);

// Z80_MODEL_Z80 or Z80_MODEL_8080: sets bit 0 of `model`, rebuilds op_table.
void z80_set_model(z80_cpu* cpu, uint32_t model);
void z80_set_mem(z80_cpu* cpu, void* rd_ext, z80_mem_read_fn read8, void* wr_ext,
                 z80_mem_write_fn write8);
// Either pointer may be null; it then addresses 1024 bytes that stay valid
// while mapped. Pages outside 0-63 are ignored.
void z80_map_page(z80_cpu* cpu, unsigned page, uint8_t* rd, uint8_t* wr);
void z80_set_ports(z80_cpu* cpu, void* rd_ext, z80_port_read_fn read8, void* wr_ext,
                   z80_port_write_fn write8);
void z80_set_hooks(z80_cpu* cpu, void* ext, z80_hook_fn undef, z80_hook_fn rst);
void z80_reset(z80_cpu* cpu);
// Drives the maskable interrupt input; a rising level latches a request only
// while iff1 is set.
void z80_set_int(z80_cpu* cpu, int level);
// Holds the interrupt input active from clk_total `from` to before `until`:
// the first instruction boundary in that stretch at which interrupts are
// enabled (after EI, one instruction later) accepts it; after that the
// request is gone. An instruction under way that ends in the stretch takes
// it at its end, as does the no-op fetch of a HALT; one that ends before it
// leaves the request to a later boundary.
void z80_hold_int(z80_cpu* cpu, uint32_t from, uint32_t until);

// Memory and port primitives used by every handler: the page pointer first,
// the callback only for unmapped pages.
inline uint8_t z80_read8(const z80_cpu* cpu, uint16_t addr) {
    const uint8_t* page = cpu->rd_page[addr >> Z80_PAGE_SHIFT];
    if (page) [[likely]]
        return page[addr & Z80_PAGE_MASK];
    return cpu->mem_read8(cpu->mem_rd_ext, addr);
}
inline void z80_write8(z80_cpu* cpu, uint16_t addr, uint8_t value) {
    uint8_t* page = cpu->wr_page[addr >> Z80_PAGE_SHIFT];
    if (page) [[likely]]
        page[addr & Z80_PAGE_MASK] = value;
    else
        cpu->mem_write8(cpu->mem_wr_ext, addr, value);
}
inline uint8_t z80_in8(z80_cpu* cpu, uint16_t port) {
    return cpu->port_read8 ? cpu->port_read8(cpu->port_rd_ext, port) : 0;
}
inline void z80_out8(z80_cpu* cpu, uint16_t port, uint8_t value) {
    if (cpu->port_write8)
        cpu->port_write8(cpu->port_wr_ext, port, value);
}

// Turns memory contention on (table non-null) or off; see `contend`. The
// table holds len + Z80_CONTEND_PAD bytes, the pad zero.
constexpr uint32_t Z80_CONTEND_PAD = 256;
void z80_set_contention(z80_cpu* cpu, const uint8_t* table, uint32_t len, uint64_t pages);

// Runs instructions while their countdown fits into n cycles; called by
// z80_clock only when delay <= n. clk_total is kept exact as it goes: while
// a handler runs it counts the cycles up to and including the one in which
// its instruction started, so a port or memory callback can tell the time.
// A halted CPU with no interrupt to accept consumes the rest at once.
void z80_clock_run(z80_cpu* cpu, uint32_t n);

// What z80_clock_watch watches: the instructions and interrupt acceptances
// that leave PC on an address marked in `at` (65536 bits, bit a & 7 of
// byte a >> 3), or every one when `at` is null. After each it calls
// check(ext), if set, which may read and change the record; the run stops
// when it returns true, or at once without a check.
struct z80_watch {
    const uint8_t* at = nullptr;
    bool (*check)(void* ext) = nullptr;
    void* ext = nullptr;
};
// z80_clock(cpu, n) that stops after a watched instruction as `w` says.
// Returns the cycles run; on a stop *stopped is set and the CPU stands as
// z80_clock of that many cycles leaves it: clk_total at the cycle the
// instruction started in, delay its whole count (so too while check runs).
// delay must be nonzero.
uint32_t z80_clock_watch(z80_cpu* cpu, uint32_t n, const z80_watch* w, bool* stopped);

// Lets n cycles pass. The common case, an instruction still owing cycles,
// is a subtraction.
inline void z80_clock(z80_cpu* cpu, uint32_t n) {
    if (cpu->delay > n) [[likely]] {
        cpu->delay -= n;
        cpu->clk_total += n;
        return;
    }
    z80_clock_run(cpu, n);
}
