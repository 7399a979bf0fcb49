// Watchpoints, the machine's part: the accesses and times they watch and
// the hit that a run stops for. Stop after an instruction that writes or
// reads memory in a range, reads or writes a port (under a mask), or at a
// frame T-state or frame count.
//
// The machine owns one zx_watch_set. While it is empty nothing in the run
// loop or the CPU changes. While it holds memory or port watchpoints the
// CPU's read and port callbacks pass through the shims below, the pages
// that hold a watched address are left to the callbacks (all others keep
// their page pointers) and the machine's write callback reports writes to
// them: the access that hits is noted, and the run that checks
// zx_watch_pending stops after its instruction. Conditions, ignore counts
// and commands belong to the monitor's side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct zx_machine;

enum zx_watch_kind : uint8_t { WATCH_WRITE, WATCH_READ, WATCH_IN, WATCH_OUT, WATCH_TSTATE, WATCH_FRAME };

struct zx_watchpoint {
    zx_watch_kind kind = WATCH_WRITE;
    uint32_t lo = 0, hi = 0;  // addresses or ports lo..hi; T-state or frame count in lo
    uint16_t mask = 0xFFFF;   // ports: the bits compared
};

// The access that hit during the current instruction (the first one), or
// the timed watchpoint (its index) that came due.
struct zx_watch_hit {
    bool pending = false;
    zx_watch_kind kind = WATCH_WRITE;
    uint32_t index = 0;
    uint32_t addr = 0;
    uint8_t value = 0;
};

struct zx_watch_set {
    std::vector<zx_watchpoint> list;
    zx_watch_hit hit;
    bool armed = false;      // a watching run is under way: accesses count
    bool mem_write = false;  // some write watchpoint exists
    bool timed = false;      // some T-state or frame watchpoint exists
    uint8_t page_rd[8] = {}, page_wr[8] = {};  // 64 pages of 1 KiB: bit set = watched
    uint32_t last_t = 0;      // frame T-state after the last instruction
    uint32_t last_frame = 0;  // frame count after the last instruction
    // The CPU's callbacks and ROM page pointers while the shims stand in.
    uint8_t (*read8)(void*, uint32_t) = nullptr;
    void* read_ext = nullptr;
    uint8_t (*port_read8)(void*, uint16_t) = nullptr;
    void* port_rd_ext = nullptr;
    void (*port_write8)(void*, uint16_t, uint8_t) = nullptr;
    void* port_wr_ext = nullptr;
    uint8_t* saved_rd[64] = {};
    bool shims = false;
};

// After changing the list: puts the shims and page exclusions in place, or
// takes them away when nothing needs them.
void zx_watch_update(zx_machine* m);

inline bool zx_watch_page_rd(const zx_watch_set* w, unsigned page) { return w->page_rd[page >> 3] >> (page & 7) & 1; }
inline bool zx_watch_page_wr(const zx_watch_set* w, unsigned page) { return w->page_wr[page >> 3] >> (page & 7) & 1; }

// Whether the watchpoint covers an access of that kind at that address
// (for a timed hit: whether it is the one at `index`).
bool zx_watch_covers(const zx_watch_set* w, size_t i, const zx_watch_hit& h);

// The machine's write callback calls this for a write while write
// watchpoints exist.
void zx_watch_write(zx_machine* m, uint32_t addr, uint8_t value);
// The CPU's read callback while read watchpoints exist (ext the machine).
uint8_t zx_watch_read(void* ext, uint32_t addr);

// Starts a watching run: arms the recording and notes the frame T-state.
void zx_watch_begin(zx_machine* m);
void zx_watch_end(zx_machine* m);
// After each instruction: true when a watchpoint was hit (also a frame
// T-state passed or a frame count reached); the hit is in m->watch.hit.
bool zx_watch_pending(zx_machine* m);
// Whether checks must see the whole machine up to date (frame counts).
bool zx_watch_needs_machine(const zx_machine* m);
