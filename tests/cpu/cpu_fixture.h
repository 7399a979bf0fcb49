// A CPU on 64 KiB of flat RAM reached through the memory callbacks (or
// mapped pages), with port and write logs, for driving single instructions.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "cpu/z80.h"

struct test_machine {
    std::unique_ptr<z80_cpu> cpu;
    std::vector<uint8_t> mem = std::vector<uint8_t>(65536, 0);
    bool log_writes = false;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<uint32_t> reads;  // addresses read through the callback
    std::vector<std::pair<uint16_t, uint8_t>> outs;
    std::vector<uint16_t> ins;
    uint8_t port_value = 0;

    static uint8_t rd(void* ext, uint32_t a) {
        auto* t = static_cast<test_machine*>(ext);
        t->reads.push_back(a);
        return t->mem[a & 0xFFFF];
    }
    static void wr(void* ext, uint32_t a, uint8_t v) {
        auto* t = static_cast<test_machine*>(ext);
        if (t->log_writes)
            t->writes.emplace_back(uint16_t(a), v);
        t->mem[a & 0xFFFF] = v;
    }
    static uint8_t in(void* ext, uint16_t p) {
        auto* t = static_cast<test_machine*>(ext);
        t->ins.push_back(p);
        return t->port_value;
    }
    static void out(void* ext, uint16_t p, uint8_t v) { static_cast<test_machine*>(ext)->outs.emplace_back(p, v); }

    explicit test_machine(bool z80 = true, bool ports = true) : cpu(z80_new()) {
        z80_set_model(cpu.get(), z80 ? Z80_MODEL_Z80 : Z80_MODEL_8080);
        z80_set_mem(cpu.get(), this, rd, this, wr);
        if (ports)
            z80_set_ports(cpu.get(), this, in, this, out);
        z80_reset(cpu.get());
    }
    // Maps all 64 pages straight onto mem.
    void map_all() {
        for (unsigned p = 0; p < 64; p++)
            z80_map_page(cpu.get(), p, &mem[p * 1024], &mem[p * 1024]);
    }
    void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            mem[addr++] = b;
    }
    void load(uint16_t addr, const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes)
            mem[addr++] = b;
    }
    // Runs exactly one instruction (or interrupt acceptance) and returns
    // the cycles it charged.
    uint32_t step() {
        cpu->delay = 0;
        z80_clock(cpu.get(), 0);
        return cpu->delay;
    }
    uint16_t hl() const { return uint16_t(cpu->reg[REG_H] << 8 | cpu->reg[REG_L]); }
    uint16_t bc() const { return uint16_t(cpu->reg[REG_B] << 8 | cpu->reg[REG_C]); }
    uint16_t de() const { return uint16_t(cpu->reg[REG_D] << 8 | cpu->reg[REG_E]); }
    void set_hl(uint16_t v) { cpu->reg[REG_H] = uint8_t(v >> 8), cpu->reg[REG_L] = uint8_t(v); }
    void set_bc(uint16_t v) { cpu->reg[REG_B] = uint8_t(v >> 8), cpu->reg[REG_C] = uint8_t(v); }
    void set_de(uint16_t v) { cpu->reg[REG_D] = uint8_t(v >> 8), cpu->reg[REG_E] = uint8_t(v); }
};
