// .z80 snapshots: the 30-byte header of version 1 followed by 48 KiB of
// memory (compressed when byte 12 bit 5 says so, ended by 00 ED ED 00), or,
// with PC 0 in that header, versions 2 and 3: an extra header of 23, 54 or
// 55 bytes and 16 KiB pages, each with a length (0xFFFF: stored as is) and
// a page number (8: 0x4000, 4: 0x8000, 5: 0xC000 on 48K hardware; 3 + n
// for bank n on 128K hardware, which also keeps the paging port, the AY's
// registers and, in version 3, the T-state counter).
//
// Compression: ED ED n b stands for n copies of b.
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "snapshot/snapshot_formats.h"

namespace {

constexpr size_t V1_HEADER = 30;

// Unpacks `in` into exactly `out_len` bytes. With `v1_end` the data ends at
// the marker 00 ED ED 00 (or at the end of the input). False when the data
// does not give exactly out_len bytes.
bool unpack(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool v1_end) {
    size_t i = 0, o = 0;
    while (i < in_len) {
        if (v1_end && in_len - i >= 4 && in[i] == 0 && in[i + 1] == 0xED && in[i + 2] == 0xED && in[i + 3] == 0)
            break;
        if (in_len - i >= 4 && in[i] == 0xED && in[i + 1] == 0xED) {
            size_t n = in[i + 2];
            if (n > out_len - o) return false;
            std::memset(out + o, in[i + 3], n);
            o += n;
            i += 4;
        } else {
            if (o == out_len) return false;
            out[o++] = in[i++];
        }
    }
    return o == out_len;
}

void pack(const uint8_t* in, size_t len, std::vector<uint8_t>* out) {
    size_t i = 0;
    bool after_ed = false;  // the last byte out is an ED that starts no run
    while (i < len) {
        size_t run = 1;
        while (i + run < len && run < 255 && in[i + run] == in[i]) run++;
        // A byte straight after a single ED is never the start of a run.
        if (!after_ed && (run >= 5 || (in[i] == 0xED && run >= 2))) {
            out->insert(out->end(), {0xED, 0xED, uint8_t(run), in[i]});
            i += run;
            after_ed = false;
        } else {
            after_ed = in[i] == 0xED;
            out->push_back(in[i++]);
        }
    }
}

const char* machine_name(unsigned version, unsigned mode) {
    static const char* const v2[] = {"48K", "48K + Interface 1", "SamRam", "128K", "128K + Interface 1"};
    static const char* const v3[] = {"48K", "48K + Interface 1", "SamRam", "48K + M.G.T.", "128K",
                                     "128K + Interface 1", "128K + M.G.T.", "+3", "+3", "Pentagon 128K",
                                     "Scorpion 256K", "Didaktik-Kompakt", "+2", "+2A", "TC2048", "TC2068"};
    if (version == 2 && mode < 5) return v2[mode];
    if (version == 3 && mode < 16) return v3[mode];
    return nullptr;
}

// Address of a 48K page number, 0 for the ROM pages (skipped), -1 for none.
long page_addr(unsigned page) {
    switch (page) {
    case 8: return 0x4000;
    case 4: return 0x8000;
    case 5: return 0xC000;
    case 0: case 1: case 2: return 0;
    default: return -1;
    }
}

int bad(const char* why) {
    std::fprintf(stderr, "snap: bad .z80 file (%s)\n", why);
    return 1;
}

// The T-state counter: a down counter `low` within the quarter frame
// `high` names (the quarter after it, modulo 4).
constexpr uint32_t QUARTER = SNAP_128_FRAME / 4;
uint32_t frame_t_of(uint32_t low, uint8_t high) {
    const uint32_t t = ((high + 1u) % 4 + 1) * QUARTER;
    const uint32_t back = low + 1;
    return back <= t ? (t - back) % SNAP_128_FRAME : 0;
}
void frame_t_put(uint32_t t, uint8_t* d) {
    t %= 4 * QUARTER;
    const uint32_t q = t / QUARTER;
    put_le16(d, (q + 1) * QUARTER - 1 - t);
    d[2] = uint8_t((q + 3) % 4);
}

// One stored page: its number and its bytes as stored.
struct z80_page {
    unsigned number;
    const uint8_t* data;
    size_t len;
    bool raw;  // stored as it is, 16 KiB
};

// Reads the page header at *pos and steps past the page; 0, or bad()'s
// status when the header or the page is cut short.
int next_page(const uint8_t* d, size_t size, size_t* pos, z80_page* p) {
    if (size - *pos < 3) return bad("truncated page header");
    size_t len = get_le16(d + *pos);
    p->number = d[*pos + 2];
    *pos += 3;
    p->raw = len == 0xFFFF;
    if (p->raw) len = SNAP_BANK;
    if (size - *pos < len) return bad("truncated page");
    p->data = d + *pos;
    p->len = len;
    *pos += len;
    return 0;
}

// A page's 16 KiB into `out`; 0, or bad()'s status.
int page_bytes(const z80_page& p, uint8_t* out) {
    if (p.raw) std::memcpy(out, p.data, SNAP_BANK);
    else if (!unpack(p.data, p.len, out, SNAP_BANK, false)) return bad("compressed page is not 16 KiB");
    return 0;
}

// The pages of a 128K file: banks 0 to 7 as pages 3 to 10, each once; the
// ROM pages (0 to 2) are skipped.
int parse_128k_pages(const uint8_t* d, size_t size, size_t pos, snap_state* st) {
    snap_128 k;
    k.banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
    bool seen[SNAP_128_BANKS] = {};
    while (pos < size) {
        z80_page page;
        if (int rc = next_page(d, size, &pos, &page)) return rc;
        if (page.number > 10) return bad("page that 128K hardware does not have");
        if (page.number >= 3) {
            const unsigned bank = page.number - 3;
            if (seen[bank]) return bad("page stored twice");
            seen[bank] = true;
            if (int rc = page_bytes(page, k.banks.data() + bank * SNAP_BANK)) return rc;
        }
    }
    for (bool b : seen)
        if (!b) return bad("memory pages missing");
    st->m128 = std::move(k);
    return 0;
}

// One page: compressed, or as it is when that does not shrink it.
void put_page(const uint8_t* data, uint8_t page, std::vector<uint8_t>* out) {
    std::vector<uint8_t> packed;
    pack(data, SNAP_BANK, &packed);
    uint8_t ph[3];
    if (packed.size() >= SNAP_BANK) {
        put_le16(ph, 0xFFFF);
        packed.assign(data, data + SNAP_BANK);
    } else {
        put_le16(ph, uint32_t(packed.size()));
    }
    ph[2] = page;
    out->insert(out->end(), ph, ph + 3);
    out->insert(out->end(), packed.begin(), packed.end());
}

} // namespace

int snap_parse_z80(const uint8_t* d, size_t size, snap_state* st) {
    if (size < V1_HEADER) return bad("truncated header");
    snap_regs r;
    r.a = d[0];
    r.f = d[1];
    r.bc = uint16_t(get_le16(d + 2));
    r.hl = uint16_t(get_le16(d + 4));
    r.pc = uint16_t(get_le16(d + 6));
    r.sp = uint16_t(get_le16(d + 8));
    r.i = d[10];
    uint8_t flags = d[12] == 0xFF ? 1 : d[12];
    r.r = uint8_t((d[11] & 0x7F) | ((flags & 1) << 7));
    r.de = uint16_t(get_le16(d + 13));
    r.bc2 = uint16_t(get_le16(d + 15));
    r.de2 = uint16_t(get_le16(d + 17));
    r.hl2 = uint16_t(get_le16(d + 19));
    r.a2 = d[21];
    r.f2 = d[22];
    r.iy = uint16_t(get_le16(d + 23));
    r.ix = uint16_t(get_le16(d + 25));
    r.iff1 = d[27] ? 1 : 0;
    r.iff2 = d[28] ? 1 : 0;
    r.im = d[29] & 3;
    if (r.im == 3) return bad("interrupt mode 3");
    st->ula = uint8_t((flags >> 1) & 7);
    st->model_48k = true;

    if (r.pc != 0) {
        // Version 1: always 48K.
        uint8_t ram[3 * SNAP_BANK];
        const uint8_t* in = d + V1_HEADER;
        size_t in_len = size - V1_HEADER;
        if (flags & 0x20) {
            if (!unpack(in, in_len, ram, sizeof ram, true)) return bad("compressed memory is not 48 KiB");
        } else {
            if (in_len < sizeof ram) return bad("truncated memory");
            std::memcpy(ram, in, sizeof ram);
        }
        for (int b = 0; b < 3; b++) snap_add_bank(st, 0x4000 + b * SNAP_BANK, ram + b * SNAP_BANK);
        st->regs = r;
        return 0;
    }

    if (size < V1_HEADER + 2) return bad("truncated header");
    size_t extra = get_le16(d + 30);
    unsigned version = extra == 23 ? 2 : (extra == 54 || extra == 55) ? 3 : 0;
    if (version == 0) return bad("unknown header length");
    size_t pos = V1_HEADER + 2 + extra;
    if (size < pos) return bad("truncated header");
    r.pc = uint16_t(get_le16(d + 32));
    unsigned mode = d[34];
    bool modified = d[37] & 0x80;
    const char* name = machine_name(version, mode);
    bool is_48k = mode == 0 || mode == 1 || (version == 3 && mode == 3);
    bool is_128k = version == 2 ? (mode == 3 || mode == 4) : (mode >= 4 && mode <= 6) || mode == 12;
    if (!is_48k && !is_128k) {
        if (name) std::fprintf(stderr, "snap: this is a %s snapshot; only 16K, 48K, 128K and +2 ones load\n", name);
        else std::fprintf(stderr, "snap: this is a snapshot of unknown hardware (%u); only 16K, 48K, 128K and +2 ones load\n", mode);
        return 1;
    }
    const bool if1 = version == 2 ? (mode == 1 || mode == 4) : (mode == 1 || mode == 5);
    if (if1 && d[36] == 0xFF) {
        std::fprintf(stderr, "snap: the snapshot has the Interface 1 ROM paged in; it cannot load here\n");
        return 1;
    }
    if (version == 3 && (mode == 3 || mode == 6) && d[V1_HEADER + 2 + 27] == 0xFF) {
        std::fprintf(stderr, "snap: the snapshot has the M.G.T. ROM paged in; it cannot load here\n");
        return 1;
    }
    if (is_128k) {
        if (parse_128k_pages(d, size, pos, st)) return 1;
        snap_128& k = *st->m128;
        k.plus2 = mode == 12 || modified;
        k.port_7ffd = d[35];
        k.ay_latch = d[38];
        std::memcpy(k.ay_regs, d + 39, 16);
        if (version == 3) k.frame_t = frame_t_of(d[55] | d[56] << 8, d[57]);
        st->model_48k = false;
        st->regs = r;
        return 0;
    }
    st->model_48k = !modified;

    bool seen[3] = {};
    while (pos < size) {
        z80_page page;
        if (int rc = next_page(d, size, &pos, &page)) return rc;
        long addr = page_addr(page.number);
        if (addr < 0) return bad("page that 48K hardware does not have");
        // A 16K machine has no RAM for the upper pages some writers store.
        if (addr > 0 && !(modified && addr > 0x4000)) {
            int slot = int((addr - 0x4000) / SNAP_BANK);
            if (seen[slot]) return bad("page stored twice");
            seen[slot] = true;
            uint8_t bank[SNAP_BANK];
            if (int rc = page_bytes(page, bank)) return rc;
            snap_add_bank(st, uint32_t(addr), bank);
        }
    }
    // A 16K snapshot needs the page at 0x4000; a 48K one all three.
    if (!seen[0] || (!modified && !(seen[1] && seen[2]))) return bad("memory pages missing");
    st->regs = r;
    return 0;
}

// Version 3, 48K hardware (with the "modified" bit for a 16K machine) or
// 128K / +2 hardware with the paging port, the AY and the T-state counter;
// every page compressed where that makes it smaller.
int snap_write_z80(const snap_state& st, std::vector<uint8_t>* out) {
    int banks = snap_ram_banks(st);
    if (banks == 0 && !st.m128) {
        std::fprintf(stderr, "snap: a .z80 file holds the RAM of a 16K or 48K machine only\n");
        return 1;
    }
    snap_regs r = st.regs.value_or(snap_regs{});
    uint8_t h[V1_HEADER + 2 + 54] = {};
    h[0] = r.a;
    h[1] = r.f;
    put_le16(h + 2, r.bc);
    put_le16(h + 4, r.hl);
    put_le16(h + 6, 0);
    put_le16(h + 8, r.sp);
    h[10] = r.i;
    h[11] = r.r & 0x7F;
    h[12] = uint8_t((r.r >> 7) | ((st.ula.value_or(0) & 7) << 1));
    put_le16(h + 13, r.de);
    put_le16(h + 15, r.bc2);
    put_le16(h + 17, r.de2);
    put_le16(h + 19, r.hl2);
    h[21] = r.a2;
    h[22] = r.f2;
    put_le16(h + 23, r.iy);
    put_le16(h + 25, r.ix);
    h[27] = r.iff1;
    h[28] = r.iff2;
    h[29] = r.im & 3;
    put_le16(h + 30, 54);
    put_le16(h + 32, r.pc);
    if (st.m128) {
        const snap_128& k = *st.m128;
        h[34] = k.plus2 ? 12 : 4;
        h[35] = k.port_7ffd;
        h[38] = k.ay_latch;
        std::memcpy(h + 39, k.ay_regs, 16);
        frame_t_put(k.frame_t.value_or(0), h + 55);
        out->assign(h, h + sizeof h);
        for (unsigned b = 0; b < SNAP_128_BANKS; b++) put_page(k.banks.data() + b * SNAP_BANK, uint8_t(3 + b), out);
        return 0;
    }
    h[34] = 0;
    h[37] = banks == 1 ? 0x80 : 0;
    out->assign(h, h + sizeof h);
    static const struct { uint32_t addr; uint8_t page; } pages[] = {{0x4000, 8}, {0x8000, 4}, {0xC000, 5}};
    for (int b = 0; b < banks; b++) put_page(snap_bank(st, pages[b].addr), pages[b].page, out);
    return 0;
}
