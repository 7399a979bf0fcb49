/*
 * Carries the machine's state between a zx_machine, the neutral snap_state and snapshot files.
 * Saving captures a snap_state, picks the writer from the file name and commits the output last.
 * Loading reads the whole file, picks the parser from contents and name, and checks the result
 * against the machine; only then does apply change anything, so a refused file leaves the machine
 * as it was. The native chunk format is read and written here, while the other formats go through
 * their own parse and write functions.
 */
#include "snapshot/snapshot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bus.h"
#include "common/bytes.h"
#include "common/chunk.h"
#include "common/log.h"
#include "common/out_file.h"
#include "cpu/z80.h"
#include "snapshot/snapshot_formats.h"
#include "spectrum/keyboard.h"
#include "spectrum/machine.h"

namespace {

constexpr uint32_t ID_SNAP = chunk_id("SNAP");
constexpr uint32_t ID_SPEC = chunk_id("SPEC");
constexpr uint32_t ID_Z80A = chunk_id("Z80A");
constexpr uint32_t ID_RAM = chunk_id("RAM ");
constexpr uint32_t ID_ROM = chunk_id("ROM ");
constexpr uint32_t ID_END = chunk_id("END ");
constexpr uint32_t ID_BANK = chunk_id("BANK");
constexpr uint32_t ID_AY = chunk_id("AY  ");
// Hardware bytes of the SPEC chunk.
constexpr uint8_t HW_16K = 0, HW_48K = 1, HW_128K = 2, HW_PLUS2 = 3;
// Equals the last offset used by pack_regs (29) plus one; a new field has to change both, and
// unpack_regs too.
constexpr uint32_t Z80A_SIZE = 30;
// Larger files are no snapshot of a 48K machine in any format.
constexpr size_t MAX_FILE = 16u << 20;

// The register at index i is the high byte and its neighbour the low one: 0x12 and 0x34 give
// 0x1234. This relies on B, D and H each being directly followed by their partner in the register
// array.
uint16_t pair(const uint8_t* r, int i) { return uint16_t((r[i] << 8) | r[i + 1]); }

void set_pair(uint8_t* r, int i, uint16_t v) {
    r[i] = uint8_t(v >> 8);
    r[i + 1] = uint8_t(v);
}

void regs_from_cpu(const z80_cpu* c, snap_regs* r) {
    r->pc = c->PC;
    r->sp = c->SP;
    r->ix = c->IX;
    r->iy = c->IY;
    r->bc = pair(c->reg, REG_B);
    r->de = pair(c->reg, REG_D);
    r->hl = pair(c->reg, REG_H);
    r->a = c->reg[REG_A];
    r->f = c->F;
    r->bc2 = pair(c->reg_alt, REG_B);
    r->de2 = pair(c->reg_alt, REG_D);
    r->hl2 = pair(c->reg_alt, REG_H);
    r->a2 = c->reg_alt[REG_A];
    r->f2 = c->f_alt;
    r->i = c->I;
    r->r = c->R;
    r->iff1 = c->iff1 ? 1 : 0;
    r->iff2 = c->iff2 ? 1 : 0;
    r->im = c->im;
    r->halted = c->halted ? 1 : 0;
}

// Mirror of regs_from_cpu; a register added to one must be added to the other, or it is lost in a
// save and load.
void regs_to_cpu(const snap_regs& r, z80_cpu* c) {
    c->PC = r.pc;
    c->SP = r.sp;
    c->IX = r.ix;
    c->IY = r.iy;
    set_pair(c->reg, REG_B, r.bc);
    set_pair(c->reg, REG_D, r.de);
    set_pair(c->reg, REG_H, r.hl);
    c->reg[REG_A] = r.a;
    c->F = r.f;
    set_pair(c->reg_alt, REG_B, r.bc2);
    set_pair(c->reg_alt, REG_D, r.de2);
    set_pair(c->reg_alt, REG_H, r.hl2);
    c->reg_alt[REG_A] = r.a2;
    c->f_alt = r.f2;
    c->I = r.i;
    c->R = r.r;
    c->iff1 = r.iff1 ? 1 : 0;
    c->iff2 = r.iff2 ? 1 : 0;
    c->im = r.im;
    c->halted = r.halted ? 1 : 0;
}

// Register layout of the "Z80A" chunk; 16-bit values little-endian.
void pack_regs(const snap_regs& r, uint8_t* d) {
    put_le16(d + 0, r.pc);
    put_le16(d + 2, r.sp);
    put_le16(d + 4, r.bc);
    put_le16(d + 6, r.de);
    put_le16(d + 8, r.hl);
    d[10] = r.f;
    d[11] = r.a;
    put_le16(d + 12, r.bc2);
    put_le16(d + 14, r.de2);
    put_le16(d + 16, r.hl2);
    d[18] = r.f2;
    d[19] = r.a2;
    put_le16(d + 20, r.ix);
    put_le16(d + 22, r.iy);
    d[24] = r.r;
    d[25] = r.i;
    d[26] = r.iff1 ? 1 : 0;
    d[27] = r.iff2 ? 1 : 0;
    d[28] = r.im;
    d[29] = r.halted ? 1 : 0;
}

// Reads the offsets pack_regs writes. Flags are reduced to 0 or 1, whatever non-zero byte the file
// holds; the interrupt mode is taken as it stands.
snap_regs unpack_regs(const uint8_t* d) {
    snap_regs r;
    r.pc = uint16_t(get_le16(d + 0));
    r.sp = uint16_t(get_le16(d + 2));
    r.bc = uint16_t(get_le16(d + 4));
    r.de = uint16_t(get_le16(d + 6));
    r.hl = uint16_t(get_le16(d + 8));
    r.f = d[10];
    r.a = d[11];
    r.bc2 = uint16_t(get_le16(d + 12));
    r.de2 = uint16_t(get_le16(d + 14));
    r.hl2 = uint16_t(get_le16(d + 16));
    r.f2 = d[18];
    r.a2 = d[19];
    r.ix = uint16_t(get_le16(d + 20));
    r.iy = uint16_t(get_le16(d + 22));
    r.r = d[24];
    r.i = d[25];
    r.iff1 = d[26] ? 1 : 0;
    r.iff2 = d[27] ? 1 : 0;
    r.im = d[28];
    r.halted = d[29] ? 1 : 0;
    return r;
}

// The state of one native parse. The chunk handlers return the same codes as run: 0 to go on, 1
// for a failed read, 2 when the message is already printed.
struct native_reader {
    snap_state* st;
    chunk_stream cs;

    int run();
    int chunk_mem();
    int chunk_spec();
    int chunk_regs();
    int chunk_bank();
    int chunk_ay();
    // Lets chunk_bank refuse a bank that comes twice and run notice one that never came.
    bool banks_seen[SNAP_128_BANKS] = {};
};

// 1 for a failed read (the caller names it), 2 for a failure already
// reported.
int native_reader::run() {
    uint8_t buf[4];
    if (chunk_next(&cs) || cs.id != ID_SNAP || cs.size < 4 || chunk_read_data(&cs, buf, 4)) {
        if (!cs.crc_error) std::fprintf(stderr, "snap: not a snapshot file\n");
        // With crc_error at 1 the result is 1 and snap_parse_native prints the CRC message; at 0
        // it is 2, because the line above has already reported the reason.
        return 2 - cs.crc_error;
    }
    uint32_t version = get_be32(buf);
    if (version != 0) {
        std::fprintf(stderr, "snap: bad version (%lu)\n", (unsigned long)version);
        return 2;
    }
    for (;;) {
        // The END chunk is the only way out with success, so a file cut off between two chunks is
        // not taken for a complete one.
        if (chunk_next(&cs)) return 1;
        int r = 0;
        if (cs.id == ID_END) {
            if (chunk_end(&cs)) return 1;
            if (st->m128)
                for (bool b : banks_seen)
                    if (!b) {
                        std::fprintf(stderr, "snap: a RAM bank of the 128K is missing\n");
                        return 2;
                    }
            return 0;
        }
        // An id that matches none of these leaves r at 0, and the loop goes on to the next chunk.
        if (cs.id == ID_BANK) r = chunk_bank();
        else if (cs.id == ID_AY) r = chunk_ay();
        if (cs.id == ID_RAM || cs.id == ID_ROM) r = chunk_mem();
        else if (cs.id == ID_SPEC) r = chunk_spec();
        else if (cs.id == ID_Z80A) r = chunk_regs();
        if (r) return r;
    }
}

int native_reader::chunk_mem() {
    uint8_t buf[4];
    if (cs.size < 4 || chunk_read_data(&cs, buf, 4)) return 1;
    uint32_t addr = get_be32(buf);
    // What is left after the address is the data, so no length is stored. At C000 up to 0x10000 -
    // 0xC000 = 0x4000 bytes are accepted; comparing with this difference also avoids an overflow
    // in addr + len.
    uint32_t len = cs.left;
    if (len == 0) return 0;
    // No bus reaches past 0xFFFF: refuse such a range before reading it.
    if (addr > 0xFFFF || len > 0x10000 - addr) {
        std::fprintf(stderr, "snap: no ram (%04lX + %04lX)\n", (unsigned long)addr, (unsigned long)len);
        return 2;
    }
    snap_mem mem;
    mem.addr = addr;
    mem.data.resize(len);
    if (chunk_read_data(&cs, mem.data.data(), len)) return 1;
    st->mem.push_back(std::move(mem));
    return 0;
}

// Four bytes: the hardware, the last value for port 7FFD, one that is not looked at, and the ULA
// value. For 128K hardware this creates st->m128, without which chunk_bank and chunk_ay fail.
int native_reader::chunk_spec() {
    uint8_t buf[4];
    if (cs.size < 4 || chunk_read_data(&cs, buf, 4)) return 1;
    if (buf[0] > HW_PLUS2) {
        std::fprintf(stderr, "snap: bad hardware (%u)\n", unsigned(buf[0]));
        return 2;
    }
    st->model_48k = buf[0] == HW_48K;
    st->ula = buf[3];
    if (buf[0] >= HW_128K) {
        snap_128 k;
        k.plus2 = buf[0] == HW_PLUS2;
        k.port_7ffd = buf[1];
        // Given its full size at once, because chunk_bank reads straight into its place in this
        // buffer.
        k.banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
        st->m128 = std::move(k);
    }
    return 0;
}

// A bank of the 128K: its number, then 16 KiB. Only after a 128K SPEC.
int native_reader::chunk_bank() {
    uint8_t n;
    if (!st->m128 || cs.size != 1 + SNAP_BANK || chunk_read_data(&cs, &n, 1)) return 1;
    // The range test comes first, as n is then used as an index into banks_seen and the bank
    // buffer.
    if (n >= SNAP_128_BANKS || banks_seen[n]) {
        std::fprintf(stderr, "snap: bad RAM bank (%u)\n", unsigned(n));
        return 2;
    }
    banks_seen[n] = true;
    // Banks lie in order of their number and may arrive in any order: bank 5 goes to offset 5 *
    // 16384 = 81920.
    return chunk_read_data(&cs, st->m128->banks.data() + n * SNAP_BANK, SNAP_BANK) ? 1 : 0;
}

// The AY: the selected register, then the 16 registers.
int native_reader::chunk_ay() {
    uint8_t buf[17];
    if (!st->m128 || cs.size < sizeof buf || chunk_read_data(&cs, buf, sizeof buf)) return 1;
    st->m128->ay_latch = buf[0];
    std::memcpy(st->m128->ay_regs, buf + 1, 16);
    return 0;
}

int native_reader::chunk_regs() {
    uint8_t buf[Z80A_SIZE];
    // A longer chunk is accepted; only its first 30 bytes are used.
    if (cs.size < Z80A_SIZE || chunk_read_data(&cs, buf, Z80A_SIZE)) return 1;
    st->regs = unpack_regs(buf);
    return 0;
}

// The native format is streamed chunk by chunk. The others are built in memory first, so a state
// their writer refuses puts nothing into the file.
int write_format(snap_format fmt, const snap_state& st, FILE* f) {
    if (fmt == SNAP_NATIVE) return snap_write_native(st, f);
    std::vector<uint8_t> image;
    if (snap_write_image(fmt, st, &image)) return 1;
    return std::fwrite(image.data(), 1, image.size(), f) == image.size() ? 0 : 1;
}

// The whole file in `out`; 1 with a message when it cannot be read.
int read_file(FILE* f, std::vector<uint8_t>* out) {
    uint8_t buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        out->insert(out->end(), buf, buf + n);
        // Tested after every block, so an endless input is given up after at most one buffer
        // beyond the limit.
        if (out->size() > MAX_FILE) {
            std::fprintf(stderr, "snap: file too large\n");
            return 1;
        }
        // A short read means the end of the file or an error; ferror below tells which.
        if (n < sizeof buf) break;
    }
    if (std::ferror(f)) {
        std::fprintf(stderr, "snap: read error (%s)\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Every run of memory must land in one block of the bus.
int check_fits(zx_machine* m, const snap_state& st) {
    // Must pass before apply, which asks for the same pointers and copies through them without a
    // test of its own.
    for (const snap_mem& mem : st.mem) {
        uint32_t len = uint32_t(mem.data.size());
        if (!m->bus || !bus_get_ptr(m->bus.get(), mem.addr, len)) {
            std::fprintf(stderr, "snap: no ram (%04lX + %04lX)\n", (unsigned long)mem.addr,
                         (unsigned long)len);
            return 1;
        }
    }
    return 0;
}

// Memory (read-only blocks are written too), registers, then the ULA value
// written exactly like a port write.
void apply(zx_machine* m, const snap_state& st) {
    // Paging comes before the memory runs further down: those are copied through the bus and have
    // to land in the banks the snapshot will run with.
    if (machine_paged(m)) {
        // A 48K or 16K snapshot runs in 48K mode: ROM 1 (48 BASIC), bank 0
        // at C000h, paging locked.
        zx_paging* p = &m->paging;
        if (st.m128) {
            std::copy(st.m128->banks.begin(), st.m128->banks.end(), p->ram.get());
            pg_set(p, st.m128->port_7ffd);
        } else {
            // 0x30 sets bit 4 (the ROM) and bit 5 (the lock) and leaves the bank bits 0 to 2 at
            // zero.
            pg_set(p, 0x30);
        }
        // The bus mapping and the screen pointer both follow from the paging value, so they are
        // renewed after pg_set.
        machine_map_pages(m);
        m->video.screen = pg_bank_ptr(p, pg_screen_bank(p));
        m->video.screen_plain = false;
    }
    // The registers are written by number, which leaves the selected one to be restored
    // separately. Without an AY in the machine, its saved state is dropped.
    if (st.m128 && m->ay_on) {
        machine_ay_catch_up(m);
        for (unsigned r = 0; r < 16; r++) ay_psg_write(&m->ay.psg, r, st.m128->ay_regs[r]);
        m->ay.psg.latch = st.m128->ay_latch;
    }
    for (const snap_mem& mem : st.mem) {
        uint8_t* p = bus_get_ptr(m->bus.get(), mem.addr, uint32_t(mem.data.size()));
        std::copy(mem.data.begin(), mem.data.end(), p);
    }
    // Parts the snapshot does not hold keep the machine's present values.
    if (st.regs && m->cpu) regs_to_cpu(*st.regs, m->cpu.get());
    if (st.ula) ula_write(m, *st.ula);
    if (st.keypad) set_keypad_mode(m, *st.keypad);
}

// `ext` must be in lower case, since only the name is lowered. At least one character has to
// precede it: a file called just ".z80" does not match.
bool ends_with(const char* name, const char* ext) {
    size_t n = std::strlen(name), e = std::strlen(ext);
    if (n <= e) return false;
    for (size_t i = 0; i < e; i++)
        if (std::tolower(static_cast<unsigned char>(name[n - e + i])) != ext[i]) return false;
    return true;
}

} // namespace

snap_format snap_format_for_name(const char* name) {
    if (ends_with(name, ".z80")) return SNAP_Z80;
    if (ends_with(name, ".sna")) return SNAP_SNA;
    if (ends_with(name, ".szx")) return SNAP_SZX;
    return SNAP_NATIVE;
}

// The signatures with the header fields that follow them (the native
// "SNAP" chunk's small length, the .szx major version 1), so that the first
// registers of a .z80 or .sna file are not taken for one by chance.
snap_format snap_format_for_data(snap_format by_name, const uint8_t* data, size_t size) {
    if (size >= 8 && std::memcmp(data, "SNAP", 4) == 0 && get_be32(data + 4) >= 4 && get_be32(data + 4) < 256)
        return SNAP_NATIVE;
    if (size >= 5 && std::memcmp(data, "ZXST", 4) == 0 && data[4] == 1) return SNAP_SZX;
    // .z80 and .sna have no signature tested here, so they rest on the name alone; a .szx file
    // named game.z80 is still recognised above.
    return by_name;
}

int snap_parse(snap_format fmt, const uint8_t* data, size_t size, snap_state* st) {
    switch (fmt) {
    case SNAP_Z80: return snap_parse_z80(data, size, st);
    case SNAP_SNA: return snap_parse_sna(data, size, st);
    case SNAP_SZX: return snap_parse_szx(data, size, st);
    default: return snap_parse_native(data, size, st);
    }
}

int snap_parse_native(const uint8_t* data, size_t size, snap_state* st) {
    // Handled apart because fmemopen may refuse a size of zero, which would otherwise fail without
    // a message.
    if (size == 0) {
        std::fprintf(stderr, "snap: not a snapshot file\n");
        return 1;
    }
    // The cast is harmless as the stream is opened for reading only.
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 1;
    native_reader rd{st, {}};
    chunk_init(&rd.cs, f);
    // snap_write_native switches this on as well; reader and writer have to agree on it.
    rd.cs.crc_on = true;
    int fail = rd.run();
    // Code 2 has printed its own message, so only code 1 is explained here. Callers see both as 1.
    if (fail == 1) std::fprintf(stderr, rd.cs.crc_error ? "snap: crc error\n" : "snap: truncated or damaged file\n");
    std::fclose(f);
    return fail ? 1 : 0;
}

// The order matters to the reader: SNAP must be first, SPEC has to precede BANK and AY, and END
// closes the file. The keypad mode and the position in the frame are not stored.
int snap_write_native(const snap_state& st, FILE* f) {
    chunk_stream cs;
    chunk_init(&cs, f);
    cs.crc_on = true;
    uint8_t buf[16];
    put_be32(buf, 0);
    if (chunk_write(&cs, ID_SNAP, buf, 4)) return 1;
    // The 128K data decides first; model_48k is looked at only when there is none.
    buf[0] = st.m128 ? (st.m128->plus2 ? HW_PLUS2 : HW_128K) : st.model_48k ? HW_48K : HW_16K;
    buf[1] = st.m128 ? st.m128->port_7ffd : 0;
    buf[2] = 0;
    // A missing ULA value is stored as 0 and comes back as a present 0. Missing registers likewise
    // become zeros.
    buf[3] = st.ula.value_or(0);
    if (chunk_write(&cs, ID_SPEC, buf, 4)) return 1;
    uint8_t regs[Z80A_SIZE] = {};
    if (st.regs) pack_regs(*st.regs, regs);
    if (chunk_write(&cs, ID_Z80A, regs, Z80A_SIZE)) return 1;
    std::vector<uint8_t> ram;
    for (const snap_mem& mem : st.mem) {
        // Shrinking to 4 bytes drops the data of the previous run and makes room for the next
        // address; the buffer is reused.
        ram.resize(4);
        put_be32(ram.data(), mem.addr);
        ram.insert(ram.end(), mem.data.begin(), mem.data.end());
        if (chunk_write(&cs, ID_RAM, ram.data(), uint32_t(ram.size()))) return 1;
    }
    if (st.m128) {
        const snap_128& k = *st.m128;
        // Every bank is written, even an empty one, because the reader refuses a 128K file with a
        // gap.
        for (unsigned b = 0; b < SNAP_128_BANKS; b++) {
            ram.assign(1, uint8_t(b));
            ram.insert(ram.end(), k.banks.begin() + b * SNAP_BANK, k.banks.begin() + (b + 1) * SNAP_BANK);
            if (chunk_write(&cs, ID_BANK, ram.data(), uint32_t(ram.size()))) return 1;
        }
        uint8_t ay[17];
        ay[0] = k.ay_latch;
        std::memcpy(ay + 1, k.ay_regs, 16);
        if (chunk_write(&cs, ID_AY, ay, sizeof ay)) return 1;
    }
    return chunk_write(&cs, ID_END, nullptr, 0);
}

int snap_write_image(snap_format fmt, const snap_state& st, std::vector<uint8_t>* out) {
    switch (fmt) {
    case SNAP_Z80: return snap_write_z80(st, out);
    case SNAP_SNA: return snap_write_sna(st, out);
    case SNAP_SZX: return snap_write_szx(st, out);
    // The native format ends up here too: it is no image, and write_format sends it to
    // snap_write_native before.
    default: return 1;
    }
}

void snap_capture(zx_machine* m, snap_state* st) {
    *st = snap_state{};
    st->model_48k = m->model == MODEL_48K;
    st->ula = m->ula_last;
    st->keypad = m->keypad_mode;
    snap_regs r;
    if (m->cpu) regs_from_cpu(m->cpu.get(), &r);
    st->regs = r;
    // On a paged machine all RAM goes into the banks, and st->mem stays empty.
    if (machine_paged(m)) {
        const zx_paging* p = &m->paging;
        snap_128 k;
        k.plus2 = m->model == MODEL_PLUS2;
        k.port_7ffd = p->last;
        k.banks.assign(p->ram.get(), p->ram.get() + SNAP_128_BANKS * PG_BANK);
        if (m->ay_on) {
            k.ay_latch = uint8_t(m->ay.psg.latch);
            std::memcpy(k.ay_regs, m->ay.psg.regs, 16);
        }
        // The cycles since contend_base, reduced to the position within the current frame: 150000
        // cycles with a frame of 70908 give 8184.
        if (const z80_cpu* c = m->cpu.get()) k.frame_t = (c->clk_total - c->contend_base) % m->video.frame_cycles;
        st->m128 = std::move(k);
        st->model_48k = false;
        return;
    }
    if (!m->bus) return;
    // Tries 4000, 8000 and C000. Where the bus has no whole 16 KiB block the step is left out, so
    // a machine with RAM only at 4000 yields one bank. The ROM below is not captured.
    for (uint32_t a = 0x4000; a <= 0xC000; a += SNAP_BANK) {
        const uint8_t* p = bus_get_ptr(m->bus.get(), a, SNAP_BANK);
        if (p) snap_add_bank(st, a, p);
    }
}

// Finds 16 KiB that lie whole within one run; a bank split over two runs is not found. For 8000 in
// a run of 0xC000 bytes from 4000, the offset is 0x4000 and 0x4000 + 0x4000 still fits. The
// pointer leads into st's own data.
const uint8_t* snap_bank(const snap_state& st, uint32_t addr) {
    for (const snap_mem& mem : st.mem)
        if (mem.addr <= addr && addr - mem.addr + SNAP_BANK <= mem.data.size())
            return mem.data.data() + (addr - mem.addr);
    return nullptr;
}

// The result is 0, 1 or 3: RAM at 4000 and 8000 without C000 counts as 1.
int snap_ram_banks(const snap_state& st) {
    if (!snap_bank(st, 0x4000)) return 0;
    if (snap_bank(st, 0x8000) && snap_bank(st, 0xC000)) return 3;
    return 1;
}

// `data` must hold a full SNAP_BANK bytes; they are copied.
void snap_add_bank(snap_state* st, uint32_t addr, const uint8_t* data) {
    snap_mem mem;
    mem.addr = addr;
    mem.data.assign(data, data + SNAP_BANK);
    st->mem.push_back(std::move(mem));
}

int snap_save(zx_machine* m, const char* name) {
    log_info("Saving snapshot '%s'\n", name);
    snap_state st;
    snap_capture(m, &st);
    out_file out;
    if (out_open(&out, name)) return 1;
    // The commit is reached only after a complete write; a failure of either one aborts the
    // output.
    if (write_format(snap_format_for_name(name), st, out.stream) || out_commit(&out)) {
        out_abort(&out);
        log_error("*** error saving snapshot '%s'\n", name);
        return 1;
    }
    return 0;
}

int snap_load(zx_machine* m, const char* name) {
    log_info("Loading snapshot '%s'\n", name);
    FILE* f = std::fopen(name, "rb");
    if (!f) return 1;
    std::vector<uint8_t> data;
    int fail = read_file(f, &data);
    std::fclose(f);
    snap_state st;
    if (!fail) {
        // The name gives a first guess, which a signature in the data overrides.
        snap_format fmt = snap_format_for_data(snap_format_for_name(name), data.data(), data.size());
        fail = snap_parse(fmt, data.data(), data.size(), &st);
    }
    // Only this direction is refused: a 48K or 16K snapshot on a paged machine is handled by
    // apply.
    if (!fail && st.m128 && !machine_paged(m)) {
        std::fprintf(stderr, "snap: this is a %s snapshot; only 16K and 48K ones load\n", snap_128_name(*st.m128));
        fail = 1;
    }
    if (!fail && check_fits(m, st)) {
        // Adds a plainer reason to the message of check_fits when the snapshot holds all three
        // banks.
        if (snap_ram_banks(st) == 3) std::fprintf(stderr, "snap: a 48K snapshot needs 48K of RAM from 4000\n");
        fail = 1;
    }
    if (fail) {
        log_error("*** error loading snapshot (%s)\n", name);
        return 1;
    }
    // Nothing can be refused from here on, so every new check belongs above this line.
    apply(m, st);
    return 0;
}
