#include "emulator/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/chunk.h"
#include "common/out_file.h"
#include "cpu/z80.h"
#include "emulator/bus.h"
#include "emulator/log.h"
#include "spectrum/machine.h"

namespace {

constexpr uint32_t ID_SNAP = chunk_id("SNAP");
constexpr uint32_t ID_SPEC = chunk_id("SPEC");
constexpr uint32_t ID_Z80A = chunk_id("Z80A");
constexpr uint32_t ID_RAM = chunk_id("RAM ");
constexpr uint32_t ID_ROM = chunk_id("ROM ");
constexpr uint32_t ID_END = chunk_id("END ");
constexpr uint32_t Z80A_SIZE = 30;
constexpr uint32_t BANK = 0x4000;


uint16_t pair(const uint8_t* r, int i) { return uint16_t((r[i] << 8) | r[i + 1]); }

void set_pair(uint8_t* r, int i, uint16_t v) {
    r[i] = uint8_t(v >> 8);
    r[i + 1] = uint8_t(v);
}

// Register layout of the "Z80A" chunk; 16-bit values little-endian.
void pack_regs(const z80_cpu* c, uint8_t* d) {
    put_le16(d + 0, c->PC);
    put_le16(d + 2, c->SP);
    put_le16(d + 4, pair(c->reg, 0));
    put_le16(d + 6, pair(c->reg, 2));
    put_le16(d + 8, pair(c->reg, 4));
    d[10] = c->F;
    d[11] = c->reg[7];
    put_le16(d + 12, pair(c->reg_alt, 0));
    put_le16(d + 14, pair(c->reg_alt, 2));
    put_le16(d + 16, pair(c->reg_alt, 4));
    d[18] = c->f_alt;
    d[19] = c->reg_alt[7];
    put_le16(d + 20, c->IX);
    put_le16(d + 22, c->IY);
    d[24] = c->R;
    d[25] = c->I;
    d[26] = c->iff1 ? 1 : 0;
    d[27] = c->iff2 ? 1 : 0;
    d[28] = c->im;
    d[29] = c->halted ? 1 : 0;
}

void unpack_regs(z80_cpu* c, const uint8_t* d) {
    c->PC = get_le16(d + 0);
    c->SP = get_le16(d + 2);
    set_pair(c->reg, 0, get_le16(d + 4));
    set_pair(c->reg, 2, get_le16(d + 6));
    set_pair(c->reg, 4, get_le16(d + 8));
    c->F = d[10];
    c->reg[7] = d[11];
    set_pair(c->reg_alt, 0, get_le16(d + 12));
    set_pair(c->reg_alt, 2, get_le16(d + 14));
    set_pair(c->reg_alt, 4, get_le16(d + 16));
    c->f_alt = d[18];
    c->reg_alt[7] = d[19];
    c->IX = get_le16(d + 20);
    c->IY = get_le16(d + 22);
    c->R = d[24];
    c->I = d[25];
    c->iff1 = d[26] ? 1 : 0;
    c->iff2 = d[27] ? 1 : 0;
    c->im = d[28];
    c->halted = d[29] ? 1 : 0;
}

int write_chunks(zx_machine* m, FILE* f) {
    chunk_stream cs;
    chunk_init(&cs, f);
    cs.crc_on = true;
    uint8_t buf[16];
    put_be32(buf, 0);
    if (chunk_write(&cs, ID_SNAP, buf, 4)) return 1;
    buf[0] = m->model == MODEL_48K ? 1 : 0;
    buf[1] = buf[2] = 0;
    buf[3] = m->ula_last;
    if (chunk_write(&cs, ID_SPEC, buf, 4)) return 1;
    uint8_t regs[Z80A_SIZE] = {};
    if (m->cpu) pack_regs(m->cpu.get(), regs);
    if (chunk_write(&cs, ID_Z80A, regs, Z80A_SIZE)) return 1;
    if (m->bus) {
        std::vector<uint8_t> ram(4 + BANK);
        for (uint32_t a = 0x4000; a <= 0xC000; a += BANK) {
            const uint8_t* p = bus_get_ptr(m->bus.get(), a, BANK);
            if (!p) continue;
            put_be32(ram.data(), a);
            std::copy(p, p + BANK, ram.begin() + 4);
            if (chunk_write(&cs, ID_RAM, ram.data(), uint32_t(ram.size()))) return 1;
        }
    }
    return chunk_write(&cs, ID_END, nullptr, 0);
}

struct snap_reader {
    zx_machine* m;
    chunk_stream cs;

    int run();
    int chunk_mem();
    int chunk_spec();
    int chunk_regs();
};

int snap_reader::run() {
    uint8_t buf[4];
    if (chunk_next(&cs) || cs.id != ID_SNAP || cs.size < 4) return 1;
    if (chunk_read_data(&cs, buf, 4)) return 1;
    uint32_t version = get_be32(buf);
    if (version != 0) {
        std::fprintf(stderr, "snap: bad version (%lu)\n", (unsigned long)version);
        return 1;
    }
    for (;;) {
        if (chunk_next(&cs)) return 1;
        int r = 0;
        if (cs.id == ID_END) return chunk_end(&cs) ? 1 : 0;
        if (cs.id == ID_RAM || cs.id == ID_ROM) r = chunk_mem();
        else if (cs.id == ID_SPEC) r = chunk_spec();
        else if (cs.id == ID_Z80A) r = chunk_regs();
        if (r) return 1;
    }
}

int snap_reader::chunk_mem() {
    uint8_t buf[4];
    if (cs.size < 4 || chunk_read_data(&cs, buf, 4)) return 1;
    uint32_t addr = get_be32(buf);
    uint32_t len = cs.left;
    if (len == 0) return 0;
    uint8_t* p = m->bus ? bus_get_ptr(m->bus.get(), addr, len) : nullptr;
    if (!p) {
        std::fprintf(stderr, "snap: no ram (%04lX + %04lX)\n", (unsigned long)addr, (unsigned long)len);
        return 1;
    }
    return chunk_read_data(&cs, p, len);
}

int snap_reader::chunk_spec() {
    uint8_t buf[4];
    if (cs.size < 4 || chunk_read_data(&cs, buf, 4)) return 1;
    if (buf[0] > 1) {
        std::fprintf(stderr, "snap: bad hardware (%u)\n", unsigned(buf[0]));
        return 1;
    }
    ula_write(m, buf[3]);
    return 0;
}

int snap_reader::chunk_regs() {
    uint8_t buf[Z80A_SIZE];
    if (cs.size < Z80A_SIZE || chunk_read_data(&cs, buf, Z80A_SIZE)) return 1;
    if (m->cpu) unpack_regs(m->cpu.get(), buf);
    return 0;
}

} // namespace

int snap_save(zx_machine* m, const char* name) {
    log_info("Saving snapshot '%s'\n", name);
    out_file out;
    if (out_open(&out, name)) return 1;
    if (write_chunks(m, out.stream) || out_commit(&out)) {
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
    snap_reader rd{m, {}};
    chunk_init(&rd.cs, f);
    rd.cs.crc_on = true;
    int fail = rd.run();
    if (fail && rd.cs.crc_error) std::fprintf(stderr, "snap: crc error\n");
    std::fclose(f);
    if (fail) {
        log_error("*** error loading snapshot (%s)\n", name);
        return 1;
    }
    return 0;
}
