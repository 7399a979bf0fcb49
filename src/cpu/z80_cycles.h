// Cycle counts, one grid per opcode group, 16 entries per row. TN(t, n)
// is a conditional instruction taken / not taken. U marks the 8080 opcodes
// that go to the undefined handler (which charges its own 4 cycles) and, in
// the DD grid, the opcodes the prefix does not change (the prefix alone then
// takes 4 cycles); PFX marks the prefix bytes, whose sub-tables carry the
// whole instruction's count.
#pragma once
#include <array>
#include <cstdint>

// Cycles of a t/n entry: taken in the low byte, not taken in the high byte.
constexpr uint16_t TN(uint8_t taken, uint8_t not_taken) { return uint16_t(taken | (not_taken << 8)); }
constexpr uint8_t cyc_taken(uint16_t e) { return uint8_t(e); }
constexpr uint8_t cyc_not(uint16_t e) { return uint8_t(e >> 8); }

namespace z80_cycles {
constexpr uint16_t U = 0;
constexpr uint16_t PFX = 0;
constexpr uint16_t REP = TN(21, 16);  // repeating block instruction: going on / ending

// Unprefixed, Z80 mode.
inline constexpr std::array<uint16_t, 256> z80 = {
    4,         10, 7,  6,  4,         4,  7,  4,  4,         11, 7,  6,   4,         4,   7, 4,    // 0x
    TN(13, 8), 10, 7,  6,  4,         4,  7,  4,  12,        11, 7,  6,   4,         4,   7, 4,    // 1x
    TN(12, 7), 10, 16, 6,  4,         4,  7,  4,  TN(12, 7), 11, 16, 6,   4,         4,   7, 4,    // 2x
    TN(12, 7), 10, 13, 6,  11,        11, 10, 4,  TN(12, 7), 11, 13, 6,   4,         4,   7, 4,    // 3x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // 4x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // 5x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // 6x
    7,         7,  7,  7,  7,         7,  4,  7,  4,         4,  4,  4,   4,         4,   7, 4,    // 7x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // 8x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // 9x
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // Ax
    4,         4,  4,  4,  4,         4,  7,  4,  4,         4,  4,  4,   4,         4,   7, 4,    // Bx
    TN(11, 5), 10, 10, 10, TN(17, 10), 11, 7, 11, TN(11, 5), 10, 10, PFX, TN(17, 10), 17,  7, 11,  // Cx
    TN(11, 5), 10, 10, 11, TN(17, 10), 11, 7, 11, TN(11, 5), 4,  10, 11,  TN(17, 10), PFX, 7, 11,  // Dx
    TN(11, 5), 10, 10, 19, TN(17, 10), 11, 7, 11, TN(11, 5), 4,  10, 4,   TN(17, 10), PFX, 7, 11,  // Ex
    TN(11, 5), 10, 10, 4,  TN(17, 10), 11, 7, 11, TN(11, 5), 6,  10, 4,   TN(17, 10), PFX, 7, 11,  // Fx
};

// 8080 mode (also the count of every base handler that Z80 mode keeps).
inline constexpr std::array<uint16_t, 256> i8080 = {
    4,         10, 7,  5,  5,          5,  7,  4,  U,         10, 7,  5,  5,          5,  7, 4,   // 0x
    U,         10, 7,  5,  5,          5,  7,  4,  U,         10, 7,  5,  5,          5,  7, 4,   // 1x
    U,         10, 16, 5,  5,          5,  7,  4,  U,         10, 16, 5,  5,          5,  7, 4,   // 2x
    U,         10, 13, 5,  10,         10, 10, 4,  U,         10, 13, 5,  5,          5,  7, 4,   // 3x
    5,         5,  5,  5,  5,          5,  7,  5,  5,         5,  5,  5,  5,          5,  7, 5,   // 4x
    5,         5,  5,  5,  5,          5,  7,  5,  5,         5,  5,  5,  5,          5,  7, 5,   // 5x
    5,         5,  5,  5,  5,          5,  7,  5,  5,         5,  5,  5,  5,          5,  7, 5,   // 6x
    7,         7,  7,  7,  7,          7,  7,  7,  5,         5,  5,  5,  5,          5,  7, 5,   // 7x
    4,         4,  4,  4,  4,          4,  7,  4,  4,         4,  4,  4,  4,          4,  7, 4,   // 8x
    4,         4,  4,  4,  4,          4,  7,  4,  4,         4,  4,  4,  4,          4,  7, 4,   // 9x
    4,         4,  4,  4,  4,          4,  7,  4,  4,         4,  4,  4,  4,          4,  7, 4,   // Ax
    4,         4,  4,  4,  4,          4,  7,  4,  4,         4,  4,  4,  4,          4,  7, 4,   // Bx
    TN(11, 5), 10, 10, 10, TN(17, 11), 11, 7,  11, TN(11, 5), 10, 10, U,  TN(17, 11), 17, 7, 11,  // Cx
    TN(11, 5), 10, 10, 10, TN(17, 11), 11, 7,  11, TN(11, 5), U,  10, 10, TN(17, 11), U,  7, 11,  // Dx
    TN(11, 5), 10, 10, 18, TN(17, 11), 11, 7,  11, TN(11, 5), 5,  10, 4,  TN(17, 11), U,  7, 11,  // Ex
    TN(11, 5), 10, 10, 4,  TN(17, 11), 11, 7,  11, TN(11, 5), 5,  10, 4,  TN(17, 11), U,  7, 11,  // Fx
};

// ED second byte. The bytes that define nothing are no-ops of 8 cycles.
constexpr bool ed_noop(int op) {
    return op < 0x40 || op >= 0xC0 || (op >= 0x80 && op < 0xA0) || (op >= 0xA0 && (op & 7) >= 4) ||
           op == 0x77 || op == 0x7F;
}
inline constexpr std::array<uint16_t, 256> ed = {
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 0x
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 1x
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 2x
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 3x
    12,  12,  15,  20,  8,   14,  8,   9,   12,  12,  15,  20,  8,   14,  8,   9,  // 4x
    12,  12,  15,  20,  8,   14,  8,   9,   12,  12,  15,  20,  8,   14,  8,   9,  // 5x
    12,  12,  15,  20,  8,   14,  8,   18,  12,  12,  15,  20,  8,   14,  8,   18,  // 6x
    12,  12,  15,  20,  8,   14,  8,   8,   12,  12,  15,  20,  8,   14,  8,   8,  // 7x
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 8x
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // 9x
    16,  16,  16,  16,  8,   8,   8,   8,   16,  16,  16,  16,  8,   8,   8,   8,  // Ax
    REP, REP, REP, REP, 8,   8,   8,   8,   REP, REP, REP, REP, 8,   8,   8,   8,  // Bx
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // Cx
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // Dx
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // Ex
    8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,   8,  // Fx
};

// DD (and FD) second byte, whole instruction with the prefix. CB is the
// DD CB group below; DD and FD before another prefix cost 4.
inline constexpr std::array<uint16_t, 256> dd = {
    U,  U,  U,  U,  U,  U,  U,  U,  U, 15, U,  U,   U,  U,  U,  U,   // 0x
    U,  U,  U,  U,  U,  U,  U,  U,  U, 15, U,  U,   U,  U,  U,  U,   // 1x
    U,  14, 20, 10, 8,  8,  11, U,  U, 15, 20, 10,  8,  8,  11, U,   // 2x
    U,  U,  U,  U,  23, 23, 19, U,  U, 15, U,  U,   U,  U,  U,  U,   // 3x
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // 4x
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // 5x
    8,  8,  8,  8,  8,  8,  19, 8,  8, 8,  8,  8,   8,  8,  19, 8,   // 6x
    19, 19, 19, 19, 19, 19, U,  19, U, U,  U,  U,   8,  8,  19, U,   // 7x
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // 8x
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // 9x
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // Ax
    U,  U,  U,  U,  8,  8,  19, U,  U, U,  U,  U,   8,  8,  19, U,   // Bx
    U,  U,  U,  U,  U,  U,  U,  U,  U, U,  U,  PFX, U,  U,  U,  U,   // Cx
    U,  U,  U,  U,  U,  U,  U,  U,  U, U,  U,  U,   U,  4,  U,  U,   // Dx
    U,  14, U,  23, U,  15, U,  U,  U, 8,  U,  U,   U,  U,  U,  U,   // Ex
    U,  U,  U,  U,  U,  U,  U,  U,  U, 10, U,  U,   U,  4,  U,  U,   // Fx
};

// CB second byte: rotates, shifts, RES and SET 8 on a register and 15 on
// (HL); BIT 8 and 12.
constexpr uint8_t cb(int op) {
    bool mem = (op & 7) == 6;
    if ((op >> 6) == 1)
        return mem ? 12 : 8;
    return mem ? 15 : 8;
}
// DD CB d op: BIT 20, the others 23.
constexpr uint8_t ddcb(int op) { return (op >> 6) == 1 ? 20 : 23; }
}  // namespace z80_cycles
