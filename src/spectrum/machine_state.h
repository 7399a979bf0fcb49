// The state of a machine as a snapshot holds it: the CPU's registers, the
// last value written to the ULA port, the keypad mode, and runs of memory;
// for a 128K or +2 its RAM banks, paging and AY instead of the runs.
// The snapshot formats read and write this record; capturing it from a
// machine and applying it to one are the snapshot module's.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

struct snap_regs {
    uint16_t pc = 0, sp = 0, ix = 0, iy = 0;
    uint16_t bc = 0, de = 0, hl = 0, bc2 = 0, de2 = 0, hl2 = 0;
    uint8_t a = 0, f = 0, a2 = 0, f2 = 0;
    uint8_t i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
};

// A run of memory starting at `addr`.
struct snap_mem {
    uint32_t addr = 0;
    std::vector<uint8_t> data;
};

// The part of a 128K or +2 snapshot beyond the CPU: the eight RAM banks in
// bank order (each 16 KiB), the paging port and the AY.
constexpr unsigned SNAP_128_BANKS = 8;
struct snap_128 {
    bool plus2 = false;             // a +2: the 128K for emulation, its own name in files
    uint8_t port_7ffd = 0;
    std::vector<uint8_t> banks;     // SNAP_128_BANKS x 16 KiB
    uint8_t ay_latch = 0;
    uint8_t ay_regs[16] = {};
    std::optional<uint32_t> frame_t;  // T-state within the frame, when the file keeps it
};

// The name of the machine a 128K state is for ("128K" or "+2").
inline const char* snap_128_name(const snap_128& m) { return m.plus2 ? "+2" : "128K"; }

struct snap_state {
    std::optional<snap_regs> regs;
    std::optional<uint8_t> ula;     // value for the ULA port (border in bits 0-2)
    std::optional<uint8_t> keypad;  // keypad mode the snapshot asks for
    std::vector<snap_mem> mem;
    bool model_48k = true;          // hardware byte the native format writes
    std::optional<snap_128> m128;   // a 128K or +2 snapshot
};
