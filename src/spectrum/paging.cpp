#include "spectrum/paging.h"

#include <cstring>
#include <new>

#include "cpu/z80.h"
#include "common/bus.h"

int pg_init(zx_paging* p) {
    p->ram.reset(new (std::nothrow) uint8_t[PG_BANKS * PG_BANK]);
    if (!p->ram) return 1;
    std::memset(p->ram.get(), 0, PG_BANKS * PG_BANK);
    pg_reset(p);
    return 0;
}

void pg_reset(zx_paging* p) {
    p->last = 0;
    p->locked = false;
}

bool pg_write(zx_paging* p, uint8_t value) {
    if (p->locked) return false;
    pg_set(p, value);
    return true;
}

void pg_set(zx_paging* p, uint8_t value) {
    p->last = value;
    p->locked = (value & 0x20) != 0;
}

void pg_map(const zx_paging* p, z80_cpu* cpu) {
    const uint8_t* rom = p->rom[pg_rom_page(p)];
    const unsigned top = pg_top_bank(p);
    if (p->rom_block) p->rom_block->data = const_cast<uint8_t*>(rom);
    if (p->top_block) p->top_block->data = pg_bank_ptr(p, top);
    if (!cpu) return;
    constexpr unsigned per_bank = PG_BANK >> Z80_PAGE_SHIFT;
    for (unsigned k = 0; k < per_bank; ++k) {
        const uint32_t ofs = k << Z80_PAGE_SHIFT;
        // The ROM is read directly and never written.
        z80_map_page(cpu, k, rom ? const_cast<uint8_t*>(rom) + ofs : nullptr, nullptr);
        // Bank 5 holds the normal screen: its writes go through the callback.
        z80_map_page(cpu, per_bank + k, pg_bank_ptr(p, 5) + ofs, nullptr);
        z80_map_page(cpu, 2 * per_bank + k, pg_bank_ptr(p, 2) + ofs, pg_bank_ptr(p, 2) + ofs);
        uint8_t* t = pg_bank_ptr(p, top) + ofs;
        const bool screen = top == 5 || top == 7;
        z80_map_page(cpu, 3 * per_bank + k, t, screen ? nullptr : t);
    }
    uint64_t pages = 0xFFFFull << per_bank;  // 4000h-7FFFh, bank 5
    if (pg_bank_contended(top)) pages |= 0xFFFFull << (3 * per_bank);
    cpu->contend_pages = pages;
}
