// .sna snapshots of a 48K machine: a 27-byte header and the 48 KiB of RAM
// from 0x4000. PC is not in the header: it is pushed onto the stack, so the
// file shows two more bytes of stack below SP, and a load pops it again.
//
// A 128K file has the same header and the banks 5, 2 and the one paged in
// at C000h, then PC, the paging port, the TR-DOS flag and the other banks
// in ascending order (the paged one is stored twice when it is 2 or 5). It
// keeps no AY state.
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


snap_regs header_regs(const uint8_t* d) {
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
    return r;
}

void put_header(const snap_regs& r, uint16_t sp, uint8_t ula, uint8_t* d) {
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
    d[26] = ula & 7;
}

// The banks stored after PC and the port: those not in the 48K image.
int rest_banks(unsigned paged, unsigned out[6]) {
    int n = 0;
    for (unsigned b = 0; b < SNAP_128_BANKS; b++)
        if (b != 5 && b != 2 && b != paged) out[n++] = b;
    return n;
}

int parse_128k(const uint8_t* d, size_t size, snap_state* st) {
    const uint8_t* tail = d + SIZE_48K;
    const unsigned paged = tail[2] & 7;
    unsigned rest[6];
    const int n = rest_banks(paged, rest);
    const size_t want = SIZE_48K + 4 + size_t(n) * SNAP_BANK;
    if (size != want) {
        std::fprintf(stderr, "snap: bad .sna file (%zu bytes, a 128K one with bank %u paged in has %zu)\n", size,
                     paged, want);
        return 1;
    }
    if (tail[3] != 0) {
        std::fprintf(stderr, "snap: the snapshot has the TR-DOS ROM paged in; it cannot load here\n");
        return 1;
    }
    if (d[25] > 2) {
        std::fprintf(stderr, "snap: bad .sna file (interrupt mode %u)\n", unsigned(d[25]));
        return 1;
    }
    snap_regs r = header_regs(d);
    r.pc = uint16_t(get_le16(tail));
    snap_128 k;
    k.banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
    auto bank = [&](unsigned b) { return k.banks.data() + b * SNAP_BANK; };
    const uint8_t* ram = d + HEADER;
    std::memcpy(bank(5), ram, SNAP_BANK);
    std::memcpy(bank(2), ram + SNAP_BANK, SNAP_BANK);
    std::memcpy(bank(paged), ram + 2 * SNAP_BANK, SNAP_BANK);
    for (int i = 0; i < n; i++) std::memcpy(bank(rest[i]), tail + 4 + size_t(i) * SNAP_BANK, SNAP_BANK);
    k.port_7ffd = tail[2];
    st->ula = d[26] & 7;
    st->model_48k = false;
    st->m128 = std::move(k);
    st->regs = r;
    return 0;
}

} // namespace

int snap_parse_sna(const uint8_t* d, size_t size, snap_state* st) {
    if (size == SIZE_128K_A || size == SIZE_128K_B) return parse_128k(d, size, st);
    if (size != SIZE_48K) {
        std::fprintf(stderr, "snap: bad .sna file (%zu bytes, a 48K one has %zu)\n", size, SIZE_48K);
        return 1;
    }
    if (d[25] > 2) {
        std::fprintf(stderr, "snap: bad .sna file (interrupt mode %u)\n", unsigned(d[25]));
        return 1;
    }
    snap_regs r = header_regs(d);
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
    snap_regs r = st.regs.value_or(snap_regs{});
    if (st.m128) {
        const snap_128& k = *st.m128;
        const unsigned paged = k.port_7ffd & 7;
        unsigned rest[6];
        const int n = rest_banks(paged, rest);
        out->assign(SIZE_48K + 4 + size_t(n) * SNAP_BANK, 0);
        uint8_t* d = out->data();
        put_header(r, r.sp, st.ula.value_or(0), d);
        auto bank = [&](unsigned b) { return k.banks.data() + b * SNAP_BANK; };
        std::memcpy(d + HEADER, bank(5), SNAP_BANK);
        std::memcpy(d + HEADER + SNAP_BANK, bank(2), SNAP_BANK);
        std::memcpy(d + HEADER + 2 * SNAP_BANK, bank(paged), SNAP_BANK);
        uint8_t* tail = d + SIZE_48K;
        put_le16(tail, r.pc);
        tail[2] = k.port_7ffd;
        for (int i = 0; i < n; i++) std::memcpy(tail + 4 + size_t(i) * SNAP_BANK, bank(rest[i]), SNAP_BANK);
        return 0;
    }
    if (snap_ram_banks(st) != 3) {
        std::fprintf(stderr, "snap: a .sna file holds the RAM of a 48K machine only\n");
        return 1;
    }
    uint16_t sp = uint16_t(r.sp - 2);
    if (sp < 0x4000 || sp == 0xFFFF) {
        std::fprintf(stderr, "snap: no room in RAM below the stack pointer (%04X) for PC in a .sna file\n",
                     unsigned(r.sp));
        return 1;
    }
    out->assign(SIZE_48K, 0);
    uint8_t* d = out->data();
    put_header(r, sp, st.ula.value_or(0), d);
    for (int b = 0; b < 3; b++)
        std::memcpy(d + HEADER + b * SNAP_BANK, snap_bank(st, 0x4000 + b * SNAP_BANK), SNAP_BANK);
    d[HEADER + sp - 0x4000] = uint8_t(r.pc);
    d[HEADER + sp + 1 - 0x4000] = uint8_t(r.pc >> 8);
    return 0;
}
