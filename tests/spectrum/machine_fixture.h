// A Spectrum built the way start-up builds one: a 16 KiB read-only ROM block
// at 0x0000 (the OpenSE ROM when asked for, else zeros), RAM from 0x4000,
// the CPU with its ports and hooks, the null terminal, video and speaker,
// then a reset.
#pragma once
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/bus.h"
#include "spectrum/machine.h"
#include "terminal/null_term.h"

#ifndef ZX_OPENSE_ROM
#define ZX_OPENSE_ROM "/usr/share/spectrum-roms/opense.rom"
#endif

struct machine_options {
    bool rom_file = false;      // load the OpenSE ROM
    uint32_t ram_size = 0xC000; // 0x4000 for a 16K machine
    bool terminal = true;
    uint32_t video_w = 256, video_h = 192;
};

inline bool load_rom(uint8_t* data) {
    FILE* f = std::fopen(ZX_OPENSE_ROM, "rb");
    if (!f) return false;
    size_t n = std::fread(data, 1, 0x4000, f);
    std::fclose(f);
    return n == 0x4000;
}

inline std::unique_ptr<zx_machine> make_machine(const machine_options& o = {}) {
    auto m = machine_new();
    if (!m) return nullptr;
    m->model = o.ram_size > 0x4000 ? MODEL_48K : MODEL_16K;
    m->bus = bus_new();
    auto rom = block_new(0, 0x4000);
    std::memset(rom->data, 0, 0x4000);
    if (o.rom_file && !load_rom(rom->data)) return nullptr;
    rom->readonly = 1;
    bus_add_block(m->bus.get(), std::move(rom));
    auto ram = block_new(0x4000, o.ram_size);
    std::memset(ram->data, 0, o.ram_size);
    bus_add_block(m->bus.get(), std::move(ram));
    if (machine_setup_cpu(m.get(), std::nullopt, 1) != 0) return nullptr;
    if (o.terminal) m->term = null_term_create();
    machine_setup_video(m.get(), o.video_w, o.video_h);
    spk_init(&m->speaker, m->clock, machine_get_cycles, m.get());
    machine_set_hooks(m.get());
    machine_reset(m.get());
    return m;
}

// Memory of the machine through the bus (ROM writes are dropped).
inline void poke(zx_machine* m, uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) bus_set8(m->bus.get(), addr++, b);
}
inline uint8_t peek(zx_machine* m, uint16_t addr) { return bus_read8(m->bus.get(), addr); }

// A 128K (or +2) as start-up builds one: the paged memory with the OpenSE
// ROM in both pages when asked for (page 1 marked by its last byte set to
// 0x01, page 0's to 0x00), the CPU, the null terminal, video, speaker and
// the AY without sound output, then a reset.
inline std::unique_ptr<zx_machine> make_machine_128(bool rom_file = false, uint32_t model = MODEL_128K) {
    auto m = machine_new();
    if (!m) return nullptr;
    m->model = model;
    m->bus = bus_new();
    if (machine_setup_paging(m.get()) != 0) return nullptr;
    uint8_t* rom = m->paging.rom_data.get();
    std::memset(rom, 0, 2 * 0x4000);
    if (rom_file && (!load_rom(rom) || !load_rom(rom + 0x4000))) return nullptr;
    rom[0x3FFF] = 0x00;
    rom[0x7FFF] = 0x01;
    if (machine_setup_cpu(m.get(), std::nullopt, 1) != 0) return nullptr;
    m->term = null_term_create();
    machine_setup_video(m.get(), 256, 192);
    spk_init(&m->speaker, m->clock, machine_get_cycles, m.get());
    machine_setup_ay(m.get(), AY_MONO);
    machine_set_hooks(m.get());
    machine_reset(m.get());
    return m;
}
