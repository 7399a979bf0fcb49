// .sna snapshots of a 48K machine: a 27-byte header and the 48 KiB of RAM
// from 0x4000. PC is not in the header: it is pushed onto the stack, so the
// file shows two more bytes of stack below SP, and a load pops it again.
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "snapshot/snapshot_formats.h"

namespace {

constexpr size_t HEADER = 27;
constexpr size_t RAM = 3 * SNAP_BANK;
constexpr size_t SIZE_48K = HEADER + RAM;
// 128K files: the 48K image, PC, the paging port, a flag, and five or six
// more banks.
constexpr size_t SIZE_128K_A = SIZE_48K + 4 + 5 * SNAP_BANK;
constexpr size_t SIZE_128K_B = SIZE_48K + 4 + 6 * SNAP_BANK;

} // namespace

int snap_parse_sna(const uint8_t* d, size_t size, snap_state* st) {
    if (size == SIZE_128K_A || size == SIZE_128K_B) {
        std::fprintf(stderr, "snap: this is a 128K snapshot; only 16K and 48K ones load\n");
        return 1;
    }
    if (size != SIZE_48K) {
        std::fprintf(stderr, "snap: bad .sna file (%zu bytes, a 48K one has %zu)\n", size, SIZE_48K);
        return 1;
    }
    if (d[25] > 2) {
        std::fprintf(stderr, "snap: bad .sna file (interrupt mode %u)\n", unsigned(d[25]));
        return 1;
    }
    snap_regs r;
    r.i = d[0];
    r.hl2 = uint16_t(get_le16(d + 1));
    r.de2 = uint16_t(get_le16(d + 3));
    r.bc2 = uint16_t(get_le16(d + 5));
    r.f2 = d[7];
    r.a2 = d[8];
    r.hl = uint16_t(get_le16(d + 9));
    r.de = uint16_t(get_le16(d + 11));
    r.bc = uint16_t(get_le16(d + 13));
    r.iy = uint16_t(get_le16(d + 15));
    r.ix = uint16_t(get_le16(d + 17));
    r.iff2 = (d[19] >> 2) & 1;
    r.iff1 = r.iff2;
    r.r = d[20];
    r.f = d[21];
    r.a = d[22];
    r.sp = uint16_t(get_le16(d + 23));
    r.im = d[25];
    const uint8_t* ram = d + HEADER;
    // PC from the stack; the stack must lie in the file's RAM.
    uint32_t lo = r.sp, hi = uint16_t(r.sp + 1);
    if (lo < 0x4000 || hi < 0x4000) {
        std::fprintf(stderr, "snap: bad .sna file (stack pointer %04X outside RAM)\n", unsigned(r.sp));
        return 1;
    }
    r.pc = uint16_t(ram[lo - 0x4000] | (ram[hi - 0x4000] << 8));
    r.sp = uint16_t(r.sp + 2);
    st->ula = d[26] & 7;
    st->model_48k = true;
    for (int b = 0; b < 3; b++) snap_add_bank(st, 0x4000 + b * SNAP_BANK, ram + b * SNAP_BANK);
    st->regs = r;
    return 0;
}

int snap_write_sna(const snap_state& st, std::vector<uint8_t>* out) {
    if (snap_ram_banks(st) != 3) {
        std::fprintf(stderr, "snap: a .sna file holds the RAM of a 48K machine only\n");
        return 1;
    }
    snap_regs r = st.regs.value_or(snap_regs{});
    uint16_t sp = uint16_t(r.sp - 2);
    if (sp < 0x4000 || sp == 0xFFFF) {
        std::fprintf(stderr, "snap: no room in RAM below the stack pointer (%04X) for PC in a .sna file\n",
                     unsigned(r.sp));
        return 1;
    }
    out->assign(SIZE_48K, 0);
    uint8_t* d = out->data();
    d[0] = r.i;
    put_le16(d + 1, r.hl2);
    put_le16(d + 3, r.de2);
    put_le16(d + 5, r.bc2);
    d[7] = r.f2;
    d[8] = r.a2;
    put_le16(d + 9, r.hl);
    put_le16(d + 11, r.de);
    put_le16(d + 13, r.bc);
    put_le16(d + 15, r.iy);
    put_le16(d + 17, r.ix);
    d[19] = r.iff2 ? 0x04 : 0;
    d[20] = r.r;
    d[21] = r.f;
    d[22] = r.a;
    put_le16(d + 23, sp);
    d[25] = r.im;
    d[26] = st.ula.value_or(0) & 7;
    for (int b = 0; b < 3; b++)
        std::memcpy(d + HEADER + b * SNAP_BANK, snap_bank(st, 0x4000 + b * SNAP_BANK), SNAP_BANK);
    d[HEADER + sp - 0x4000] = uint8_t(r.pc);
    d[HEADER + sp + 1 - 0x4000] = uint8_t(r.pc >> 8);
    return 0;
}
