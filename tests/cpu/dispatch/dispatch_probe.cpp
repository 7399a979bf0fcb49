// Runs every opcode of every table (plain, CB, ED, DD, FD, DDCB and FDCB,
// and the 8080's plain table) from pseudo-random registers and memory for a
// few instructions, and prints a hash of what each case did: the registers,
// the cycles, the memory writes and the port traffic, a line per case. The
// browser build runs the same program on its own dispatch, and the two
// outputs must be the same.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cpu/z80.h"

namespace {

struct probe {
    std::vector<uint8_t> mem, pristine;
    uint64_t h = 0;
    void mix(uint64_t v) { h = (h ^ v) * 0x100000001B3ull; }
};

probe* of(void* ext) { return static_cast<probe*>(ext); }
uint8_t mem_read(void* ext, uint32_t a) { return of(ext)->mem[a & 0xFFFF]; }
void mem_write(void* ext, uint32_t a, uint8_t v) {
    of(ext)->mem[a & 0xFFFF] = v;
    of(ext)->mix(uint64_t(a) << 8 | v);
}
uint8_t port_read(void* ext, uint16_t port) {
    of(ext)->mix(0x1000000u | port);
    return uint8_t((port * 37u + 11u) ^ (port >> 8));
}
void port_write(void* ext, uint16_t port, uint8_t v) { of(ext)->mix(0x2000000ull << 8 | uint64_t(port) << 8 | v); }

uint32_t next(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

}  // namespace

int main() {
    probe p;
    p.pristine.resize(65536);
    uint32_t s = 2463534242u;
    for (uint8_t& b : p.pristine) b = uint8_t(next(&s) >> 11);
    static const struct {
        const char* name;
        uint32_t model;
        uint8_t prefix[3];
        unsigned prefixes;
    } tables[] = {
        {"z80", Z80_MODEL_Z80, {}, 0},           {"8080", Z80_MODEL_8080, {}, 0},
        {"cb", Z80_MODEL_Z80, {0xCB}, 1},        {"ed", Z80_MODEL_Z80, {0xED}, 1},
        {"dd", Z80_MODEL_Z80, {0xDD}, 1},        {"fd", Z80_MODEL_Z80, {0xFD}, 1},
        {"ddcb", Z80_MODEL_Z80, {0xDD, 0xCB, 0x05}, 3}, {"fdcb", Z80_MODEL_Z80, {0xFD, 0xCB, 0xFB}, 3},
    };
    for (const auto& t : tables) {
        for (unsigned op = 0; op < 256; ++op) {
            // Each case on a CPU of its own, so that cases do not carry over.
            auto cpu = z80_new();
            if (!cpu) return 1;
            z80_set_model(cpu.get(), t.model);
            z80_set_mem(cpu.get(), &p, mem_read, &p, mem_write);
            z80_set_ports(cpu.get(), &p, port_read, &p, port_write);
            z80_reset(cpu.get());
            p.mem = p.pristine;
            p.h = 0xCBF29CE484222325ull;
            z80_cpu* c = cpu.get();
            uint32_t r = 0x9E3779B9u * (op + 1) ^ uint32_t(t.prefix[0]) << 24 ^ t.model;
            for (uint8_t& b : c->reg) b = uint8_t(next(&r));
            for (uint8_t& b : c->reg_alt) b = uint8_t(next(&r));
            c->F = uint8_t(next(&r));
            c->f_alt = uint8_t(next(&r));
            c->IX = uint16_t(next(&r));
            c->IY = uint16_t(next(&r));
            c->SP = uint16_t(0xC000 + (next(&r) & 0x0FFF));
            c->WZ = uint16_t(next(&r));
            c->I = uint8_t(next(&r));
            c->R = uint8_t(next(&r));
            c->im = uint8_t(next(&r) % 3);
            c->PC = 0x8000;
            unsigned at = 0x8000;
            for (unsigned k = 0; k < t.prefixes; ++k) p.mem[at++] = t.prefix[k];
            p.mem[at] = uint8_t(op);
            // The instruction and the three after it from the random bytes.
            for (int i = 0; i < 4; ++i) z80_clock(c, c->delay);
            p.mix(uint64_t(c->PC) << 48 | uint64_t(c->SP) << 32 | uint32_t(c->IX) << 16 | c->IY);
            p.mix(uint64_t(c->WZ) << 48 | uint64_t(c->F) << 40 | uint64_t(c->f_alt) << 32 | uint32_t(c->I) << 24 |
                  uint32_t(c->R) << 16 | uint32_t(c->iff1) << 8 | c->iff2);
            for (int i = 0; i < 8; ++i) p.mix(uint32_t(c->reg[i]) << 8 | c->reg_alt[i]);
            p.mix(uint64_t(c->im) << 40 | uint64_t(c->halted) << 32 | c->clk_total);
            std::printf("%s %02X %016" PRIx64 "\n", t.name, op, p.h);
        }
    }
    return 0;
}
