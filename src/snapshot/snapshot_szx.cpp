// .szx snapshots: an 8-byte header ("ZXST", version, machine, flags) and
// blocks of ID (4 characters), little-endian 32-bit length and data. Read
// here: CRTR (creator), Z80R (registers), SPCR (border and ports), RAMP
// (16 KiB pages, zlib-compressed or not; on the 16K and 48K 5 at 0x4000, 2
// at 0x8000, 0 at 0xC000; on the 128K and +2 one per bank), KEYB and JOY
// (the joystick the keypad plays), and on the 128K and +2 the AY block
// (flags, selected register, the 16 registers). On a 48K the AY block is
// skipped with a note; other blocks are skipped by their length.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "snapshot/snapshot_formats.h"

namespace {

// Converts between a .szx file image and a snap_state, one function for each direction. The reader
// checks the header, then walks the blocks in whatever order they come, gathering 128K data in a
// local snap_128 and 16K or 48K pages straight in the state, and decides only after the last block
// whether registers and RAM are complete. The writer emits a fixed sequence of blocks with the RAM
// pages last. Both sides share the ID, joystick and page numbering, so a change to one mapping
// needs the matching change in its inverse.
constexpr size_t HEADER = 8;
constexpr uint8_t SZX_16K = 0, SZX_48K = 1, SZX_128K = 2, SZX_PLUS2 = 3, SZX_48K_NTSC = 15;
constexpr uint32_t Z80R_SIZE = 37;
constexpr uint8_t ZF_HALTED = 2;
constexpr uint16_t RF_COMPRESSED = 1;
constexpr uint8_t JOY_NONE = 8;

// Packs the four characters lowest byte first, so the result compares directly with get_le32 of a
// block's first four bytes: "Z80R" gives 0x5230385A. IDs shorter than four characters spell out
// their zero padding, as in "AY\0\0".
template <size_t N> constexpr uint32_t id(const char (&s)[N]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

// The header's machine byte is the index, so the order of the names matters. Null for a number
// past the table, which the caller reports as unknown hardware.
const char* machine_name(unsigned id) {
    static const char* const names[] = {"16K", "48K", "128K", "+2", "+2A", "+3", "+3e", "Pentagon 128K",
                                        "TC2048", "TC2068", "Scorpion", "SE", "TS2068", "Pentagon 512K",
                                        "Pentagon 1024K", "48K (NTSC)", "128Ke"};
    return id < sizeof names / sizeof names[0] ? names[id] : nullptr;
}

// Joystick types of KEYB and JOY, as keypad modes; -1 for none of ours.
int keypad_of(uint8_t type) {
    switch (type) {
    case 0: return 3;  // Kempston
    case 2: return 0;  // cursor
    case 3: return 1;  // Sinclair 1
    case 4: return 2;  // Sinclair 2
    default: return -1;
    }
}

// Inverse of keypad_of: mode 3 gives type 0, which reads back as 3. A mode of 4 or more becomes
// JOY_NONE, which keypad_of turns into -1.
uint8_t type_of(uint8_t keypad) {
    static const uint8_t types[] = {2, 3, 4, 0};
    return keypad < 4 ? types[keypad] : JOY_NONE;
}

int bad(const char* why) {
    std::fprintf(stderr, "snap: bad .szx file (%s)\n", why);
    return 1;
}

// The length field counts the data alone, without the 8 header bytes: a 5-byte KEYB block adds 13
// bytes to the image.
template <size_t N> void put_block(std::vector<uint8_t>* out, const char (&name)[N], const uint8_t* data, size_t n) {
    uint8_t h[8];
    std::memcpy(h, name, 4);
    put_le32(h + 4, uint32_t(n));
    out->insert(out->end(), h, h + 8);
    out->insert(out->end(), data, data + n);
}

} // namespace

// On failure the state may already hold registers, a ULA value or some banks, so a caller must
// discard it when this returns 1.
int snap_parse_szx(const uint8_t* d, size_t size, snap_state* st) {
    // The size test comes first: it keeps the compare and the reads of d[4] to d[6] inside the
    // data.
    if (size < HEADER || std::memcmp(d, "ZXST", 4) != 0) return bad("no ZXST header");
    if (d[4] != 1) {
        std::fprintf(stderr, "snap: .szx version %u.%u is not supported\n", unsigned(d[4]), unsigned(d[5]));
        return 1;
    }
    unsigned machine = d[6];
    const bool is_128k = machine == SZX_128K || machine == SZX_PLUS2;
    if (machine != SZX_16K && machine != SZX_48K && machine != SZX_48K_NTSC && !is_128k) {
        const char* name = machine_name(machine);
        if (name) std::fprintf(stderr, "snap: this is a %s snapshot; only 16K, 48K, 128K and +2 ones load\n", name);
        else std::fprintf(stderr, "snap: this is a snapshot of unknown hardware (%u); only 16K, 48K, 128K and +2 ones load\n", machine);
        return 1;
    }
    const bool is_16k = machine == SZX_16K;
    st->model_48k = !is_16k && !is_128k;
    // Filled by SPCR, AY and RAMP blocks in any order and moved into the state only after the
    // loop; on 16K and 48K machines it is simply dropped.
    snap_128 k;
    if (is_128k) {
        k.plus2 = machine == SZX_PLUS2;
        k.banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
    }
    bool seen[SNAP_128_BANKS] = {};
    std::optional<int> kb_joy, joy1;
    size_t pos = HEADER;
    while (pos < size) {
        if (size - pos < 8) return bad("truncated block header");
        uint32_t block = get_le32(d + pos);
        size_t len = get_le32(d + pos + 4);
        pos += 8;
        // pos never exceeds size, so the subtraction cannot wrap; adding len to pos instead could
        // overflow where size_t has 32 bits.
        if (size - pos < len) return bad("truncated block");
        const uint8_t* b = d + pos;
        pos += len;
        if (block == id("Z80R")) {
            // A longer block is accepted and its extra bytes ignored. If the block occurs twice,
            // the later one wins.
            if (len < Z80R_SIZE) return bad("short Z80R block");
            snap_regs r;
            r.f = b[0], r.a = b[1];
            r.bc = uint16_t(get_le16(b + 2));
            r.de = uint16_t(get_le16(b + 4));
            r.hl = uint16_t(get_le16(b + 6));
            r.f2 = b[8], r.a2 = b[9];
            r.bc2 = uint16_t(get_le16(b + 10));
            r.de2 = uint16_t(get_le16(b + 12));
            r.hl2 = uint16_t(get_le16(b + 14));
            r.ix = uint16_t(get_le16(b + 16));
            r.iy = uint16_t(get_le16(b + 18));
            r.sp = uint16_t(get_le16(b + 20));
            r.pc = uint16_t(get_le16(b + 22));
            r.i = b[24];
            r.r = b[25];
            r.iff1 = b[26] ? 1 : 0;
            r.iff2 = b[27] ? 1 : 0;
            r.im = b[28];
            if (r.im > 2) return bad("interrupt mode above 2");
            r.halted = (b[34] & ZF_HALTED) ? 1 : 0;
            st->regs = r;
        } else if (block == id("SPCR")) {
            if (len < 8) return bad("short SPCR block");
            // Border in bits 0-2, the rest of the last ULA write as stored.
            st->ula = uint8_t((b[3] & ~7) | (b[0] & 7));
            k.port_7ffd = b[1];
        } else if (block == id("RAMP")) {
            if (len < 3) return bad("short RAMP block");
            uint16_t flags = uint16_t(get_le16(b));
            unsigned page = b[2];
            // The slot is the bank number on a 128K, otherwise the position in address order: page
            // 2 becomes slot 1 and so lands at 0x8000.
            int slot = is_128k ? (page < SNAP_128_BANKS ? int(page) : -1)
                               : page == 5 ? 0 : page == 2 ? 1 : page == 0 ? 2 : -1;
            if (slot < 0) return bad(is_128k ? "RAM page that 128K hardware does not have"
                                             : "RAM page that 48K hardware does not have");
            if (seen[slot]) return bad("RAM page stored twice");
            seen[slot] = true;
            uint8_t own[SNAP_BANK];
            // A 128K page unpacks straight into its place in k.banks; other pages go through the
            // local buffer to snap_add_bank.
            uint8_t* bank = is_128k ? k.banks.data() + size_t(slot) * SNAP_BANK : own;
            if (flags & RF_COMPRESSED) {
                uLongf out_len = SNAP_BANK;
                // uncompress takes out_len as the room available and returns the bytes produced. A
                // page that unpacks short still gives Z_OK, hence the second test; one that is too
                // long fails the first.
                if (uncompress(bank, &out_len, b + 3, uLong(len - 3)) != Z_OK || out_len != SNAP_BANK)
                    return bad("RAM page does not unpack to 16 KiB");
            } else {
                if (len - 3 != SNAP_BANK) return bad("RAM page is not 16 KiB");
                std::memcpy(bank, b + 3, SNAP_BANK);
            }
            // On a 16K machine pages 2 and 0 are still checked and unpacked, but not added.
            if (!is_128k && !(is_16k && slot > 0)) snap_add_bank(st, 0x4000 + uint32_t(slot) * SNAP_BANK, bank);
        } else if (block == id("KEYB")) {
            if (len < 5) return bad("short KEYB block");
            kb_joy = keypad_of(b[4]);
        } else if (block == id("JOY\0")) {
            if (len < 6) return bad("short JOY block");
            joy1 = keypad_of(b[4]);
        } else if (block == id("AY\0\0")) {
            if (!is_128k) {
                std::fprintf(stderr, "snap: note: AY sound chip state skipped\n");
            } else {
                if (len < 18) return bad("short AY block");
                k.ay_latch = b[1];
                std::memcpy(k.ay_regs, b + 2, 16);
            }
        }
    }
    // Blocks have no required order, so completeness can be judged only here.
    if (!st->regs) return bad("no Z80R block");
    if (is_128k) {
        for (bool b : seen)
            if (!b) return bad("RAM pages missing");
        st->m128 = std::move(k);
    } else if (!seen[0] || (!is_16k && !(seen[1] && seen[2]))) {
        return bad("RAM pages missing");
    }
    // KEYB takes precedence if it names a known type; otherwise JOY decides. With neither,
    // st->keypad stays unset.
    int keypad = kb_joy && *kb_joy >= 0 ? *kb_joy : joy1 ? *joy1 : -1;
    if (keypad >= 0) st->keypad = uint8_t(keypad);
    return 0;
}

int snap_write_szx(const snap_state& st, std::vector<uint8_t>* out) {
    int banks = snap_ram_banks(st);
    if (banks == 0 && !st.m128) {
        std::fprintf(stderr, "snap: a .szx file holds the RAM of a 16K or 48K machine only here\n");
        return 1;
    }
    // The machine byte is a placeholder, set below from the state, where 128K data takes
    // precedence over plain banks.
    static const uint8_t header[HEADER] = {'Z', 'X', 'S', 'T', 1, 4, 0, 0};
    out->assign(header, header + HEADER);
    (*out)[6] = st.m128 ? (st.m128->plus2 ? SZX_PLUS2 : SZX_128K) : banks == 1 ? SZX_16K : SZX_48K;

    uint8_t crtr[36] = {};
    std::memcpy(crtr, "zxorv", 5);
    put_le16(crtr + 32, 1);
    put_block(out, "CRTR", crtr, sizeof crtr);

    snap_regs r = st.regs.value_or(snap_regs{});
    uint8_t z[Z80R_SIZE] = {};
    z[0] = r.f, z[1] = r.a;
    put_le16(z + 2, r.bc);
    put_le16(z + 4, r.de);
    put_le16(z + 6, r.hl);
    z[8] = r.f2, z[9] = r.a2;
    put_le16(z + 10, r.bc2);
    put_le16(z + 12, r.de2);
    put_le16(z + 14, r.hl2);
    put_le16(z + 16, r.ix);
    put_le16(z + 18, r.iy);
    put_le16(z + 20, r.sp);
    put_le16(z + 22, r.pc);
    z[24] = r.i;
    z[25] = r.r;
    z[26] = r.iff1;
    z[27] = r.iff2;
    z[28] = r.im;
    z[34] = r.halted ? ZF_HALTED : 0;
    put_block(out, "Z80R", z, sizeof z);

    uint8_t spcr[8] = {};
    // The border is stored twice, alone here and within the full ULA value in byte 3; the reader
    // joins them again, so 0x12 survives a round trip.
    spcr[0] = st.ula.value_or(0) & 7;
    spcr[3] = st.ula.value_or(0);
    if (st.m128) spcr[1] = st.m128->port_7ffd;
    put_block(out, "SPCR", spcr, sizeof spcr);
    if (st.m128) {
        uint8_t ay[18] = {};
        ay[1] = st.m128->ay_latch;
        std::memcpy(ay + 2, st.m128->ay_regs, 16);
        put_block(out, "AY\0\0", ay, sizeof ay);
    }

    // An unset keypad becomes 0xFF, which type_of maps to JOY_NONE.
    uint8_t type = type_of(st.keypad.value_or(0xFF));
    uint8_t keyb[5] = {0, 0, 0, 0, type};
    put_block(out, "KEYB", keyb, sizeof keyb);
    uint8_t joy[6] = {0, 0, 0, 0, type, JOY_NONE};
    put_block(out, "JOY\0", joy, sizeof joy);

    // One buffer serves every page: 3 bytes for flags and page number, then compressBound's worst
    // case, so even RAM that does not shrink fits.
    std::vector<uint8_t> ramp(3 + compressBound(SNAP_BANK));
    auto put_ramp = [&](const uint8_t* data, uint8_t page) {
        // Must be set afresh for each page, because compress2 replaces it with the compressed
        // length.
        uLongf n = uLongf(ramp.size() - 3);
        if (compress2(ramp.data() + 3, &n, data, SNAP_BANK, 9) != Z_OK) return false;
        put_le16(ramp.data(), RF_COMPRESSED);
        ramp[2] = page;
        put_block(out, "RAMP", ramp.data(), 3 + n);
        return true;
    };
    if (st.m128) {
        // A failure here returns with the earlier blocks already in `out`, so the image is usable
        // only when the result is 0.
        for (unsigned b = 0; b < SNAP_128_BANKS; b++)
            if (!put_ramp(st.m128->banks.data() + b * SNAP_BANK, uint8_t(b))) return 1;
        return 0;
    }
    // Page numbers in address order from 0x4000, the inverse of the reader's slots. A 16K state
    // has one bank and writes page 5 alone.
    static const uint8_t pages[] = {5, 2, 0};
    for (int bnk = 0; bnk < banks; bnk++)
        if (!put_ramp(snap_bank(st, 0x4000 + uint32_t(bnk) * SNAP_BANK), pages[bnk])) return 1;
    return 0;
}
